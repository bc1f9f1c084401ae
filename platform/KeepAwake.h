#pragma once
// Keeps the display awake while video plays, through the freedesktop
// ScreenSaver service where the session bus offers it; elsewhere a no-op.

#include <cstdint>

class TKeepAwake {
public:
    TKeepAwake() = default;
    ~TKeepAwake();
    TKeepAwake(const TKeepAwake &) = delete;
    TKeepAwake &operator=(const TKeepAwake &) = delete;

    void SetActive(bool AActive);
    bool Active() const { return FActive; }

private:
    bool FActive = false;
    uint32_t FCookie = 0;
    bool FHasCookie = false;
};
