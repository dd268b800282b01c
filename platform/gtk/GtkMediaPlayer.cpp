// The media player on a GStreamer playbin. Open waits until the pipeline can play, so a file
// that cannot be played fails there with GStreamer's own text.
#include <gst/gst.h>

#include "platform/FileSystem.h"
#include "platform/ui/MediaPlayer.h"

namespace folio {

// Plays one file at a time through a GStreamer playbin held in Impl, where a null pointer means
// closed. Open builds a pipeline and brings it to the paused state, and stores it only once that
// has worked; Play and Stop then switch that pipeline between playing and paused, and throw if
// nothing is open. Close and the destructor shut it down through Release.
struct TMediaPlayer::Impl {
    GstElement* playbin = nullptr;
};

namespace {

// How long Open waits for the pipeline to be ready to play.
constexpr GstClockTime kOpenTimeout = 10 * GST_SECOND;

// Takes the first error waiting on the element's bus, dropping other messages queued before it,
// and returns fallback if there is none. It does not wait.
String BusError(GstElement* element, const char* fallback) {
    String text = S(fallback);
    GstBus* bus = gst_element_get_bus(element);
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        if (error) {
            text = S(error->message);
            g_error_free(error);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
}

void Release(GstElement*& playbin) {
    if (!playbin) return;
    // GStreamer requires an element to be in the NULL state before its last reference goes. The
    // caller's pointer is then cleared, so a repeated Release does nothing.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    playbin = nullptr;
}

}  // namespace

TMediaPlayer::TMediaPlayer(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {}
TMediaPlayer::~TMediaPlayer() { Close(); }

void TMediaPlayer::Open() {
    // An earlier file is closed first, so a failed Open leaves the player closed.
    Close();
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) throw EMCIDeviceError(u"The media device (playbin) is not available");
    std::string host = ToHostPath(FileName);
    // Gives null for a path that is not absolute.
    gchar* uri = g_filename_to_uri(host.c_str(), nullptr, nullptr);
    if (!uri) {
        Release(playbin);
        throw EMCIDeviceError(u"Invalid file name: " + FileName);
    }
    g_object_set(playbin, "uri", uri, nullptr);
    g_free(uri);

    GstStateChangeReturn change = gst_element_set_state(playbin, GST_STATE_PAUSED);
    // Pausing usually finishes on GStreamer's threads. The wait ends with the final outcome, or
    // still with ASYNC after 10 seconds, which is treated as a failure.
    if (change == GST_STATE_CHANGE_ASYNC) change = gst_element_get_state(playbin, nullptr, nullptr, kOpenTimeout);
    if (change == GST_STATE_CHANGE_FAILURE || change == GST_STATE_CHANGE_ASYNC) {
        // The reason must be fetched before Release, which frees the element and its bus.
        String text = BusError(playbin, change == GST_STATE_CHANGE_ASYNC ? "The media device did not respond"
                                                                         : "The media device could not open the file");
        Release(playbin);
        throw EMCIDeviceError(text);
    }
    impl_->playbin = playbin;
}

void TMediaPlayer::Play() {
    if (!impl_->playbin) throw EMCIDeviceError(u"The media device is not open");
    if (gst_element_set_state(impl_->playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw EMCIDeviceError(BusError(impl_->playbin, "The media device could not play"));
}

void TMediaPlayer::Stop() {
    if (!impl_->playbin) throw EMCIDeviceError(u"The media device is not open");
    // Pauses and does not rewind, so a later Play goes on from the same place.
    gst_element_set_state(impl_->playbin, GST_STATE_PAUSED);
}

void TMediaPlayer::Close() { Release(impl_->playbin); }

bool TMediaPlayer::IsOpen() const { return impl_->playbin != nullptr; }

}  // namespace folio
