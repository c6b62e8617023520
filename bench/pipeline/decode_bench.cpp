// A 30-second chunk: our whole decoding path against libopus's own decoding of the same packets.
#include "pipeline/ogg_opus.h"

#include "fixtures/ogg_opus_writer.h"

#include "bench_row.h"

#include <benchmark/benchmark.h>

#include <opus/opus.h>

#include <vector>

namespace {

const std::string& chunk()
{
    static const std::string file = [] {
        std::vector<float> samples = sineWave(220, 30);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] += 0.1f * float((i * 2654435761u) % 1000) / 1000.0f;   // some noise
        return makeOggOpus(samples);
    }();
    return file;
}

// The audio packets of the chunk, read once, so that only libopus is timed below.
std::vector<std::string> audioPackets()
{
    std::vector<std::string> packets = oggPackets(chunk());
    packets.erase(packets.begin(), packets.begin() + 2);   // the two headers
    return packets;
}

void BM_LibopusDecodeOnly(benchmark::State& state)
{
    const std::vector<std::string> packets = audioPackets();
    std::vector<float> pcm(5760);
    for (auto _ : state) {
        int err = 0;
        OpusDecoder* decoder = opus_decoder_create(48000, 1, &err);
        long total = 0;
        for (const std::string& p : packets)
            total += opus_decode_float(decoder, reinterpret_cast<const unsigned char*>(p.data()), opus_int32(p.size()),
                                       pcm.data(), 5760, 0);
        opus_decoder_destroy(decoder);
        benchmark::DoNotOptimize(total);
    }
    tableRow(state, "chunk to 16 kHz", "30 s Ogg Opus, 48 kHz", BenchSide::Bare);
}
BENCHMARK(BM_LibopusDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_DecodeOggOpus(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<float> samples;
        std::string error;
        decodeOggOpus(chunk().data(), chunk().size(), samples, error);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(BM_DecodeOggOpus)->Unit(benchmark::kMillisecond);

void BM_DecimateOnly(benchmark::State& state)
{
    const std::vector<float> filter = makeDecimationFilter();
    std::vector<float> samples;
    std::string error;
    decodeOggOpus(chunk().data(), chunk().size(), samples, error);
    for (auto _ : state)
        benchmark::DoNotOptimize(decimateBy3(filter, samples));
}
BENCHMARK(BM_DecimateOnly)->Unit(benchmark::kMillisecond);

// The pair one after the other, as the meeting's audio and the recording import still run it.
void BM_DecodeThenDecimate(benchmark::State& state)
{
    const std::vector<float> filter = makeDecimationFilter();
    for (auto _ : state) {
        std::vector<float> samples;
        std::string error;
        decodeOggOpus(chunk().data(), chunk().size(), samples, error);
        benchmark::DoNotOptimize(decimateBy3(filter, samples));
    }
}
BENCHMARK(BM_DecodeThenDecimate)->Unit(benchmark::kMillisecond);

// The transcription worker's call: bytes of the chunk in, the samples given to Whisper out.
void BM_DecodeAndDecimate(benchmark::State& state)
{
    const std::vector<float> filter = makeDecimationFilter();
    for (auto _ : state) {
        std::vector<float> samples;
        std::string error;
        decodeOggOpusAt16k(filter, chunk().data(), chunk().size(), samples, error);
        benchmark::DoNotOptimize(samples.data());
    }
    tableRow(state, "chunk to 16 kHz", "30 s Ogg Opus, 48 kHz", BenchSide::Ours);
}
BENCHMARK(BM_DecodeAndDecimate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
