// An invisible media player for one file: open, play from the current position, stop, close.
// Contracts only: the backend defines the functions declared without a body. UI thread only.
#pragma once

#include <memory>

#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace folio {

// A failure of the media device. The message is the device's own error text; for a file the
// device refuses, the message names the file and gives the device's reason, and the parts are kept
// apart (Kind, FileName, Reason) for a caller that tells its reader in the reader's language.
class EMCIDeviceError : public Exception {
public:
    enum class TKind {
        Device,       // any other failure: the message is the device's text
        NotPlayable,  // FileName is not MP3 audio the device can play; Reason says why
        NoDecoder,    // the device has no MP3 parser or decoder; Reason names what is missing
    };
    explicit EMCIDeviceError(String message) : Exception(std::move(message)) {}
    EMCIDeviceError(TKind kind, String fileName, String reason)
        : Exception(MessageOf(kind, fileName, reason)), Kind(kind), FileName(std::move(fileName)),
          Reason(std::move(reason)) {}

    TKind Kind = TKind::Device;
    String FileName;  // the file the device was asked to open (a platform-form path); may be empty
    String Reason;    // the device's own words, as it gave them; may be empty

private:
    static String MessageOf(TKind kind, const String& fileName, const String& reason) {
        if (kind == TKind::NotPlayable) return u"\"" + fileName + u"\" is not playable MP3 audio: " + reason;
        if (kind == TKind::NoDecoder) return u"The media device cannot play MP3 audio (" + reason + u")";
        return reason;
    }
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

    // Opens FileName. Raises EMCIDeviceError when it cannot be opened: NotPlayable for a file that
    // is missing or not MP3 audio, NoDecoder when this desktop cannot play MP3 at all, else with
    // the device's text.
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
