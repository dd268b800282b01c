// The media player on GStreamer, for a book's music: a pipeline that reads one local file and plays
// it as MP3 audio (file source, MP3 parser, MP3 decoder, conversion, the desktop's audio output).
// Whatever the file's bytes claim to be, nothing else runs: no network source, no playlist or
// stream demuxer, no video window, none of the plug-ins a desktop adds that would otherwise pick
// the file up by its content. Open waits until the pipeline can play, so a file that is not MP3
// audio fails there, naming the file, with GStreamer's own reason.
#include <gst/gst.h>

#include <initializer_list>

#include "platform/FileSystem.h"
#include "platform/ui/MediaPlayer.h"

namespace folio {

struct TMediaPlayer::Impl {
    GstElement* pipeline = nullptr;
};

namespace {

// Only a test build plays the file through playbin, which takes any plug-in that matches the
// file's content, to show what the audio-only pipeline keeps out.
#ifdef FOLIO_TEST_WITHOUT_PAGE_GUARDS
constexpr bool kAudioOnly = false;
#else
constexpr bool kAudioOnly = true;
#endif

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

void Release(GstElement*& pipeline) {
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = nullptr;
}

// The first of the named elements this GStreamer has, or null.
GstElement* FirstAvailable(std::initializer_list<const char*> factories) {
    for (const char* factory : factories)
        if (GstElement* element = gst_element_factory_make(factory, nullptr)) return element;
    return nullptr;
}

// file -> MP3 frames -> PCM -> the desktop's audio output. The file's path is a property of the
// source, never parsed as a pipeline description.
GstElement* AudioPipeline(const std::string& path) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* stages[] = {
        gst_element_factory_make("filesrc", nullptr),       gst_element_factory_make("mpegaudioparse", nullptr),
        FirstAvailable({"mpg123audiodec", "avdec_mp3"}),    gst_element_factory_make("audioconvert", nullptr),
        gst_element_factory_make("audioresample", nullptr), gst_element_factory_make("autoaudiosink", nullptr)};
    bool complete = true;
    for (GstElement* stage : stages) {
        if (stage) gst_bin_add(GST_BIN(pipeline), stage);
        else complete = false;
    }
    for (std::size_t i = 1; complete && i < std::size(stages); ++i)
        complete = gst_element_link(stages[i - 1], stages[i]);
    if (!complete) {
        gst_object_unref(pipeline);
        throw EMCIDeviceError(EMCIDeviceError::TKind::NoDecoder, String(),
                              u"a GStreamer MP3 parser or decoder is missing");
    }
    g_object_set(stages[0], "location", path.c_str(), nullptr);
    return pipeline;
}

GstElement* AnyMediaPipeline(const String& fileName) {
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) throw EMCIDeviceError(u"The media device (playbin) is not available");
    gchar* uri = g_filename_to_uri(ToHostPath(fileName).c_str(), nullptr, nullptr);
    if (!uri) {
        gst_object_unref(playbin);
        throw EMCIDeviceError(u"Invalid file name: " + fileName);
    }
    g_object_set(playbin, "uri", uri, nullptr);
    g_free(uri);
    return playbin;
}

}  // namespace

TMediaPlayer::TMediaPlayer(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>()) {}
TMediaPlayer::~TMediaPlayer() { Close(); }

void TMediaPlayer::Open() {
    Close();
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GstElement* pipeline = kAudioOnly ? AudioPipeline(ToHostPath(FileName)) : AnyMediaPipeline(FileName);
    GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_ASYNC) change = gst_element_get_state(pipeline, nullptr, nullptr, kOpenTimeout);
    if (change == GST_STATE_CHANGE_FAILURE || change == GST_STATE_CHANGE_ASYNC) {
        String reason =
            BusError(pipeline, change == GST_STATE_CHANGE_ASYNC ? "The media device did not respond"
                                                                : "The media device could not open the file");
        Release(pipeline);
        throw EMCIDeviceError(EMCIDeviceError::TKind::NotPlayable, FileName, reason);
    }
    impl_->pipeline = pipeline;
}

void TMediaPlayer::Play() {
    if (!impl_->pipeline) throw EMCIDeviceError(u"The media device is not open");
    if (gst_element_set_state(impl_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw EMCIDeviceError(BusError(impl_->pipeline, "The media device could not play"));
}

void TMediaPlayer::Stop() {
    if (!impl_->pipeline) throw EMCIDeviceError(u"The media device is not open");
    gst_element_set_state(impl_->pipeline, GST_STATE_PAUSED);
}

void TMediaPlayer::Close() { Release(impl_->pipeline); }

bool TMediaPlayer::IsOpen() const { return impl_->pipeline != nullptr; }

}  // namespace folio
