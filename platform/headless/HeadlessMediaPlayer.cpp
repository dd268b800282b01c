// The headless media player: opens any existing file (unless the script makes the device refuse)
// and records every call.
#include "platform/FileSystem.h"
#include "platform/headless/Headless.h"

namespace folio {

// Tracks whether the device is open and playing, without producing any sound. Open must succeed
// before Play or Stop, which otherwise raise EMCIDeviceError; these three calls are recorded
// before they can fail, so the test sees failed attempts too.
struct TMediaPlayer::Impl {
    headless::MediaState state;
};

TMediaPlayer::TMediaPlayer(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {}
TMediaPlayer::~TMediaPlayer() { Close(); }

void TMediaPlayer::Open() {
    headless::MediaState& state = impl_->state;
    state.calls.push_back(u"Open " + FileName);
    if (headless::desktop().mediaOpenError) throw EMCIDeviceError(*headless::desktop().mediaOpenError);
    // Refused as the desktop's player refuses a missing file, in its words.
    if (!FileExists(FileName))
        throw EMCIDeviceError(EMCIDeviceError::TKind::NotPlayable, FileName, u"Resource not found.");
    state.open = true;
    state.playing = false;
}

void TMediaPlayer::Play() {
    impl_->state.calls.push_back(u"Play");
    if (!impl_->state.open) throw EMCIDeviceError(u"The device is not open");
    impl_->state.playing = true;
}

void TMediaPlayer::Stop() {
    impl_->state.calls.push_back(u"Stop");
    if (!impl_->state.open) throw EMCIDeviceError(u"The device is not open");
    impl_->state.playing = false;
}

void TMediaPlayer::Close() {
    // Closing a player that is not open is neither an error nor a recorded call, which lets the
    // destructor call Close unconditionally.
    if (!impl_->state.open) return;
    impl_->state.calls.push_back(u"Close");
    impl_->state.open = false;
    impl_->state.playing = false;
}

bool TMediaPlayer::IsOpen() const { return impl_->state.open; }

namespace headless {
MediaState& StateOf(TMediaPlayer& player) { return player.impl().state; }
}  // namespace headless

}  // namespace folio
