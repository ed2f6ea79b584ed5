// The serial frame of scale records: encoding and decoding.
// Goal: each at least 50 MB/s of records (bytes_per_second).
#include "core/scale_record.h"

#include <benchmark/benchmark.h>
#include <vector>

using namespace tmk::wire;

namespace {

// Each iteration handles 1024 records, and the bytes counted are record bytes rather than frame
// bytes.
constexpr int kRecords = 1024;

std::vector<quint8> makeRecords()
{
    std::vector<quint8> recs(size_t(kRecords) * kRecordSize);
    quint32 x = 12345;
    for (auto &b : recs) {
        // A fixed-seed linear congruential step gives the same record bytes on every run, taking
        // bits 16 to 23 because its low bits repeat on short cycles.
        x = x * 1103515245 + 12345;
        b = quint8(x >> 16);
    }
    // The sums are written after the random fill, so they overwrite whatever random bytes sat in
    // their place.
    for (int r = 0; r < kRecords; ++r)
        SetRecordSum(recs.data() + size_t(r) * kRecordSize);
    return recs;
}

void BM_EncodeFrame(benchmark::State &state)
{
    const std::vector<quint8> recs = makeRecords();
    quint8 frame[400];
    for (auto _ : state) {
        for (int r = 0; r < kRecords; ++r) {
            EncodeFrame(recs.data() + size_t(r) * kRecordSize, kRecordSize, frame);
            // Nothing reads the frame, so without this the encoding could be dropped from the
            // loop.
            benchmark::DoNotOptimize(frame);
        }
    }
    state.SetBytesProcessed(state.iterations() * kRecords * kRecordSize);
}
BENCHMARK(BM_EncodeFrame);

void BM_DecodeFrame(benchmark::State &state)
{
    const std::vector<quint8> recs = makeRecords();
    std::vector<quint8> frames(size_t(kRecords) * kFrameSize);
    for (int r = 0; r < kRecords; ++r)
        EncodeFrame(recs.data() + size_t(r) * kRecordSize, kRecordSize, frames.data() + size_t(r) * kFrameSize);
    quint8 record[kRecordSize];
    bool ok = true;
    for (auto _ : state) {
        for (int r = 0; r < kRecords; ++r) {
            // Failures are gathered with &= and reported once after timing, so no branch sits in
            // the timed loop.
            ok &= DecodeFrame(frames.data() + size_t(r) * kFrameSize, kRecordSize, record);
            benchmark::DoNotOptimize(record);
        }
    }
    if (!ok)
        state.SkipWithError("a frame did not decode");
    // Both cases count record bytes, so their bytes_per_second are comparable against the same 50
    // MB/s goal.
    state.SetBytesProcessed(state.iterations() * kRecords * kRecordSize);
}
BENCHMARK(BM_DecodeFrame);

} // namespace

BENCHMARK_MAIN();
