/*
 * Gives the model tests a settings service over one map shared by its instances, and a capture
 * that diverts Qt's message handler for its own lifetime. Qt takes a plain function as handler, so
 * the static Handler finds the live capture through Instance, which holds a single pointer; two
 * captures must therefore not overlap.
 */
#pragma once

#include "core/SettingsInterface.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// A settings service over a plain map: reads answer the stored value or the reader's default.
class MapSettings : public SettingsInterface {
public:
    static QVariantMap& Values()
    {
        static QVariantMap values;
        return values;
    }
    QVariant Value(const QString& key, const QVariant& defaultValue, bool) override
    {
        return Values().value(key, defaultValue);
    }
    void SetValue(const QString& key, const QVariant& value) override { Values().insert(key, value); }
    void Remove(const QString& key) override { Values().remove(key); }
};

// Records every log line ("category: text") while it exists and passes it on to the previous handler.
class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler is installed, so that the first message already finds its
        // capture.
        Instance() = this;
        m_previous = qInstallMessageHandler(&LogCapture::Handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        Instance() = nullptr;
    }
    QStringList Lines() const
    {
        // Returns a copy made under the lock, so callers can walk the lines while other threads go
        // on logging.
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool Contains(const QString& text) const
    {
        const QStringList lines = Lines();
        for (const QString& line : lines) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }
    int Count(const QString& text) const
    {
        int count = 0;
        const QStringList lines = Lines();
        for (const QString& line : lines) {
            // Counts matching lines, so a text found twice in one line adds 1.
            count += line.contains(text) ? 1 : 0;
        }
        return count;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    static LogCapture*& Instance()
    {
        static LogCapture* instance = nullptr;
        return instance;
    }
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        LogCapture* capture = Instance();
        if (capture) {
            std::lock_guard lock(capture->m_mutex);
            capture->m_lines.append(QString::fromLatin1(context.category ? context.category : "")
                + QStringLiteral(": ") + message);
        }
        // The lock has been released by now, so the previous handler does not run under it.
        if (capture && capture->m_previous) {
            capture->m_previous(type, context, message);
        }
    }

    mutable std::mutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
