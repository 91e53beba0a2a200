#pragma once

#include <cstdint>

// A flag that starts undecided. The setters tell whether the stored value changed, so a caller
// acts once per change (undecided to true or false counts as a change).
class TriState {
public:
    static constexpr std::uint8_t Unknown = 255;
    static constexpr std::uint8_t True = 1;
    static constexpr std::uint8_t False = 0;

    TriState() = default;

    bool IsFalse() const { return m_value == False; }
    bool IsTrue() const { return m_value == True; }
    bool IsUnknown() const { return m_value == Unknown; }

    void Reset() { m_value = Unknown; }
    bool SetFalse() { return Store(False); }
    bool SetTrue() { return Store(True); }
    bool Set(bool value) { return Store(value ? True : False); }

private:
    bool Store(std::uint8_t value)
    {
        if (m_value == value) {
            return false;
        }
        m_value = value;
        return true;
    }

    std::uint8_t m_value = Unknown;
};

static_assert(sizeof(TriState) == 1, "TriState is one byte");
