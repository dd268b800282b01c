// An invisible media player for one file: open, play from the current position, stop, close.
// Contracts only: the backend defines the functions declared without a body. UI thread only.
#pragma once

#include <memory>

#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio {

// A failure of the media device; the message is the device's own error text.
class EMCIDeviceError : public Exception {
    using Exception::Exception;
};

class TMediaPlayer : public TComponent {
public:
    explicit TMediaPlayer(TComponent* owner = nullptr);
    // Closes the device when it is still open.
    ~TMediaPlayer() override;

    // The file to open (a platform-form path), played as MP3 audio whatever its content claims.
    String FileName;
    // The player never shows a button bar on this desktop; the flag is kept for the form's design.
    bool Visible = true;

    // Opens FileName. Raises EMCIDeviceError with the device's text when it cannot be opened.
    void Open();
    // Starts playing from the current position and returns at once; plays to the end once.
    // Raises EMCIDeviceError when the device is not open or refuses.
    void Play();
    // Halts playing. Raises EMCIDeviceError when the device is not open.
    void Stop();
    // Releases the device; nothing when it is not open.
    void Close();
    bool IsOpen() const;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace folio
