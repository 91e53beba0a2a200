#pragma once

class ComPortObserverInterface;

// Where observers register for the ports of their product id.
class ComPortNotifierInterface {
public:
    virtual ~ComPortNotifierInterface() = default;

    virtual void AddObserver(ComPortObserverInterface* observer) = 0;
    virtual void RemoveObserver(ComPortObserverInterface* observer) = 0;
};
