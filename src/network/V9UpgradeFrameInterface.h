#pragma once

// What the V9 upgrade handler needs from the V9 device frame that owns it. The frame lives in the
// GUI library above this one, so it reaches the handler's callbacks through this interface.
class V9UpgradeFrameInterface {
public:
    virtual ~V9UpgradeFrameInterface() = default;

    // Whether the CAN link to the Tarvo is open: the Tarvo is then flashed over the link rather
    // than through its drive.
    virtual bool GetCanCommState() = 0;
    // The Tarvo's firmware differs from the back end's current one.
    virtual void ShowTarvoFirmwareUpdateRequired() = 0;
};
