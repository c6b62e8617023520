// MediaAudioReader on FFmpeg: demuxer, decoder of the first audio stream, and a converter to
// interleaved float at the stream's own rate and channel count.
#include "platform/media_audio_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <mutex>

namespace {

// FFmpeg's free functions take the address of a pointer and null it. Here that is the deleter's
// own copy, which unique_ptr no longer needs.
struct FormatCloser {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecFreer {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct ConverterFreer {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};

} // namespace

struct MediaAudioReader::State {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    std::unique_ptr<SwrContext, ConverterFreer> converter;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::unique_ptr<AVFrame, FrameFreer> frame;
    // Index of the chosen audio stream; -1 until open() finds one.
    int stream = -1;
    int channels = 0;
    int rate = 0;
    AVChannelLayout layout{};           // delivered layout: the default one of `channels`
    // What the converter was made for; frames that differ get a new one.
    int inFormat = -1;
    int inRate = 0;
    AVChannelLayout inLayout{};
    // Set once the decoder has been told that the file has ended; from then on read() takes no
    // more packets.
    bool draining = false;

    // The layouts are plain C structs that may own a heap-allocated channel map, so they need an
    // explicit release.
    ~State()
    {
        av_channel_layout_uninit(&layout);
        av_channel_layout_uninit(&inLayout);
    }

    bool convert(const AVFrame& decoded, std::vector<float>& buffer);
};

// Appends one decoded frame to buffer as interleaved float at the delivered rate and layout,
// whatever the frame's own format. read() relies on the appending to gather several frames in one
// buffer.
bool MediaAudioReader::State::convert(const AVFrame& decoded, std::vector<float>& buffer)
{
    // A stream may change format midway. If it goes from 48000 to 44100 Hz, a new converter
    // resamples, so callers keep getting the rate that sampleRate() reported.
    if (!converter || decoded.format != inFormat || decoded.sample_rate != inRate
        || av_channel_layout_compare(&decoded.ch_layout, &inLayout) != 0) {
        // Dropped first, so that a failure below leaves no converter and the next frame tries
        // again instead of using one made for another format.
        converter.reset();
        av_channel_layout_uninit(&inLayout);
        if (av_channel_layout_copy(&inLayout, &decoded.ch_layout) < 0 || inLayout.nb_channels <= 0)
            return false;
        AVChannelLayout source{};
        // An unspecified order gives only a channel count, so the usual layout for that count is
        // assumed, such as stereo for 2. inLayout keeps the frame's own layout, or the comparison
        // above would fail on each such frame.
        if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&source, inLayout.nb_channels);
        else if (av_channel_layout_copy(&source, &inLayout) < 0)
            return false;
        SwrContext* made = nullptr;
        const int set = swr_alloc_set_opts2(&made, &layout, AV_SAMPLE_FMT_FLT, rate, &source,
                                            AVSampleFormat(decoded.format), decoded.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&source);
        // Ownership is taken before the result is checked, so the failure path frees it too.
        converter.reset(made);
        if (set < 0 || swr_init(converter.get()) < 0) {
            converter.reset();
            return false;
        }
        inFormat = decoded.format;
        inRate = decoded.sample_rate;
    }
    // An upper bound that includes samples the converter still holds from earlier frames.
    const int room = swr_get_out_samples(converter.get(), decoded.nb_samples);
    if (room < 0)
        return false;
    const size_t start = buffer.size();
    // Sample counts are per channel: room for 1024 in stereo adds 2048 floats.
    buffer.resize(start + size_t(room) * size_t(channels));
    auto* out = reinterpret_cast<uint8_t*>(buffer.data() + start);
    // extended_data reaches every plane, even when planar audio has more channels than the frame's
    // data array has entries.
    const int got = swr_convert(converter.get(), &out, room, const_cast<const uint8_t**>(decoded.extended_data),
                                decoded.nb_samples);
    if (got < 0)
        return false;
    // Cuts the unused room: 1000 samples delivered in stereo keep 2000 of the 2048 floats.
    buffer.resize(start + size_t(got) * size_t(channels));
    return true;
}

MediaAudioReader::MediaAudioReader() : state(std::make_unique<State>()) {}

MediaAudioReader::~MediaAudioReader() = default;

int MediaAudioReader::channels() const
{
    return state->channels;
}

int MediaAudioReader::sampleRate() const
{
    return state->rate;
}

bool MediaAudioReader::open(const std::string& path)
{
    static std::once_flag quiet;
    // The log level is global to the process, so it is set once for all readers.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    // Only local files: a playlist or reference file must not make the demuxer reach out.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* opened = nullptr;
    // The explicit prefix keeps a path containing a colon from being taken for a protocol name.
    const std::string url = "file:" + path;
    const int result = avformat_open_input(&opened, url.c_str(), nullptr, &options);
    // The call leaves the options it did not use in the dictionary, which must be freed on success
    // and on failure.
    av_dict_free(&options);
    if (result < 0)
        return false;
    // Owned only from here on: a failed avformat_open_input has already freed its context.
    state->format.reset(opened);
    if (avformat_find_stream_info(opened, nullptr) < 0)
        return false;

    // The first audio stream is kept; the rest are marked so that the demuxer can drop their
    // packets.
    for (unsigned i = 0; i < opened->nb_streams; ++i) {
        const bool audio = opened->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        if (audio && state->stream < 0)
            state->stream = int(i);
        else
            opened->streams[i]->discard = AVDISCARD_ALL;
    }
    if (state->stream < 0)
        return false;
    const AVCodecParameters* parameters = opened->streams[state->stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return false;
    state->codec.reset(avcodec_alloc_context3(decoder));
    if (!state->codec || avcodec_parameters_to_context(state->codec.get(), parameters) < 0
        || avcodec_open2(state->codec.get(), decoder, nullptr) < 0)
        return false;
    state->channels = state->codec->ch_layout.nb_channels;
    state->rate = state->codec->sample_rate;
    if (state->channels <= 0 || state->rate <= 0)
        return false;
    // Built from the channel count alone, so a stream with an unusual layout is converted to the
    // default one of the same size.
    av_channel_layout_default(&state->layout, state->channels);
    state->packet.reset(av_packet_alloc());
    state->frame.reset(av_frame_alloc());
    return state->packet && state->frame;
}

// Takes at most one packet from the file per call, then collects every frame the decoder can give.
// An empty buffer with a true result therefore means only that the caller should call again,
// unless endOfStream is set.
bool MediaAudioReader::read(std::vector<float>& buffer, bool& endOfStream)
{
    buffer.clear();
    endOfStream = false;
    // Covers a reader that was never opened or whose open() failed before these were made.
    if (!state->codec || !state->packet || !state->frame)
        return false;
    AVCodecContext* codec = state->codec.get();
    if (!state->draining) {
        const int result = av_read_frame(state->format.get(), state->packet.get());
        if (result == AVERROR_EOF) {
            // A null packet puts the decoder in draining mode, so that it releases the frames it
            // was holding back.
            avcodec_send_packet(codec, nullptr);
            state->draining = true;
        } else if (result < 0) {
            return false;
        } else {
            // Discarding is only a hint to the demuxer, so the index is still checked. A foreign
            // packet counts as sent and usually yields an empty buffer.
            const bool ours = state->packet->stream_index == state->stream;
            // A damaged packet is skipped, as players do; anything else stops the reading.
            const int sent = ours ? avcodec_send_packet(codec, state->packet.get()) : 0;
            // Released before the error check, so that neither path keeps the packet's data.
            av_packet_unref(state->packet.get());
            if (sent < 0 && sent != AVERROR_INVALIDDATA)
                return false;
        }
    }
    for (;;) {
        const int result = avcodec_receive_frame(codec, state->frame.get());
        // The decoder needs another packet before it can give more, so this call ends with what it
        // has gathered.
        if (result == AVERROR(EAGAIN)) {
            endOfStream = state->draining;   // a drained decoder has nothing more to give
            return true;
        }
        if (result == AVERROR_EOF) {
            endOfStream = true;
            return true;
        }
        if (result < 0)
            return false;
        const bool converted = state->convert(*state->frame, buffer);
        // The samples are already copied into buffer, so the frame can be released before the
        // result is tested.
        av_frame_unref(state->frame.get());
        if (!converted)
            return false;
    }
}
