// Decode rate of large ASDUs, and a general interrogation of 1000 objects
// against the CS104 server simulator on loopback.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <limits.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "cs104_connection.h"
#include "sim_process.hpp"

namespace {

// Shared by float_asdu and every decode, so the bytes built here parse back under the same
// settings; the initializer is positional, in field declaration order.
struct sCS101_AppLayerParameters params = {1, 1, 2, 0, 2, 3, 249};

// Builds one ASDU holding as many short floats with CP56 time as fit and returns its encoded
// bytes; sequence picks the sequence layout, so the two benchmark arguments can hold different
// object counts.
std::vector<uint8_t> float_asdu(bool sequence)
{
    sCS101_StaticASDU buf;
    CS101_ASDU a = CS101_ASDU_initializeStatic(&buf, &params, sequence, CS101_COT_SPONTANEOUS, 0, 1, false, false);
    struct sCP56Time2a t;
    CP56Time2a_createFromMsTimestamp(&t, 1700000000123ull);
    // No loop condition: it ends when addInformationObject refuses an object, that is when the
    // ASDU is full. Object i gets IOA 100 + i and value 1.25 * i, so the fifth object is IOA 104
    // with 5.0.
    for (int i = 0;; i++) {
        struct {
            alignas(8) uint8_t storage[64];
        } s;
        auto io = MeasuredValueShortWithCP56Time2a_create((MeasuredValueShortWithCP56Time2a)s.storage, 100 + i,
                                                          1.25f * i, IEC60870_QUALITY_GOOD, &t);
        if (!CS101_ASDU_addInformationObject(a, (InformationObject)io))
            break;
    }
    // Steps back 6 bytes from the payload so the vector holds those header bytes plus the payload,
    // the span that createFromBuffer later parses.
    uint8_t* p = CS101_ASDU_getPayload(a) - 6;
    return std::vector<uint8_t>(p, p + 6 + CS101_ASDU_getPayloadSize(a));
}

void BM_DecodeFloatsWithCp56(benchmark::State& state)
{
    std::vector<uint8_t> bytes = float_asdu(state.range(0) != 0);
    // One buffer of the largest object size; getElementEx decodes every element into it, so no
    // object is destroyed per element.
    std::vector<uint8_t> storage(InformationObject_getMaxSizeInMemory());
    int64_t objects = 0;
    float sum = 0;
    for (auto _ : state) {
        CS101_ASDU a = CS101_ASDU_createFromBuffer(&params, bytes.data(), (int)bytes.size());
        int n = CS101_ASDU_getNumberOfElements(a);
        for (int i = 0; i < n; i++) {
            InformationObject io = CS101_ASDU_getElementEx(a, (InformationObject)storage.data(), i);
            sum += MeasuredValueShort_getValue((MeasuredValueShort)io);
            // DoNotOptimize here, and on sum after the loop, keeps the value and timestamp reads
            // from being dropped as dead code.
            benchmark::DoNotOptimize(
                CP56Time2a_toMsTimestamp(MeasuredValueShortWithCP56Time2a_getTimestamp((MeasuredValueShortWithCP56Time2a)io)));
        }
        objects += n;
        CS101_ASDU_destroy(a);
    }
    benchmark::DoNotOptimize(sum);
    // Items are objects, so the reported rate is decoded objects per second.
    state.SetItemsProcessed(objects);
    // Parsed once more outside the timed loop only to report how many objects one ASDU holds in
    // each layout.
    CS101_ASDU a = CS101_ASDU_createFromBuffer(&params, bytes.data(), (int)bytes.size());
    state.counters["objects/ASDU"] = (double)CS101_ASDU_getNumberOfElements(a);
    CS101_ASDU_destroy(a);
}
BENCHMARK(BM_DecodeFloatsWithCp56)->Arg(0)->Arg(1)->ArgNames({"sequence"});

// With FB_BIN_DIR set the bare program name is returned; otherwise the server is taken from this
// executable's directory, e.g. /x/bench/b gives /x/bench/iec104-server.
std::string sim_path()
{
    if (getenv("FB_BIN_DIR"))
        return "iec104-server";
    char self[PATH_MAX];
    // readlink does not terminate the string, hence one byte kept free and the explicit 0; on
    // failure n is -1, self becomes empty and the result is just /iec104-server.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = 0;
    std::string dir(self);
    return dir.substr(0, dir.rfind('/')) + "/iec104-server";
}

// State shared between the library's handler callbacks and the benchmark thread; every field is
// read and written under mu, and cv is notified after each change.
struct Gi {
    std::mutex mu;
    std::condition_variable cv;
    int objects = 0;
    bool done = false, started = false;
};

void BM_GeneralInterrogation1000(benchmark::State& state)
{
    int port = testutil::free_port();
    testutil::Process sim(sim_path(), {"--listen", "127.0.0.1:" + std::to_string(port), "--type", "36", "--count",
                                       "1000"});
    if (!testutil::wait_listening(port)) {
        state.SkipWithError("iec104-server does not listen");
        return;
    }
    Gi gi;
    CS104_Connection con = CS104_Connection_create("127.0.0.1", port);
    // Adds the element count of each M_ME_TF_1 ASDU and sets done on an activation termination; it
    // notifies on every ASDU.
    CS104_Connection_setASDUReceivedHandler(con, [](void* p, int, CS101_ASDU a) {
        auto* g = static_cast<Gi*>(p);
        std::lock_guard<std::mutex> l(g->mu);
        if (CS101_ASDU_getTypeID(a) == M_ME_TF_1)
            g->objects += CS101_ASDU_getNumberOfElements(a);
        else if (CS101_ASDU_getCOT(a) == CS101_COT_ACTIVATION_TERMINATION)
            g->done = true;
        g->cv.notify_all();
        return true;
    }, &gi);
    CS104_Connection_setConnectionHandler(con, [](void* p, CS104_Connection, CS104_ConnectionEvent e) {
        auto* g = static_cast<Gi*>(p);
        std::lock_guard<std::mutex> l(g->mu);
        // The |= keeps started true once the STARTDT confirmation has been seen, whatever events
        // follow.
        g->started |= e == CS104_CONNECTION_STARTDT_CON_RECEIVED;
        g->cv.notify_all();
    }, &gi);
    if (!CS104_Connection_connect(con)) {
        state.SkipWithError("cannot connect");
    } else {
        CS104_Connection_sendStartDT(con);
        {
            std::unique_lock<std::mutex> l(gi.mu);
            gi.cv.wait_for(l, std::chrono::seconds(5), [&] { return gi.started; });
        }
        int64_t objects = 0;
        for (auto _ : state) {
            {
                std::lock_guard<std::mutex> l(gi.mu);
                // Reset before the command is sent, so a termination left from the previous round
                // cannot end this round's wait.
                gi.done = false;
                gi.objects = 0;
            }
            CS104_Connection_sendInterrogationCommand(con, CS101_COT_ACTIVATION, 1, IEC60870_QOI_STATION);
            std::unique_lock<std::mutex> l(gi.mu);
            // Ten seconds per round; a timeout marks the run skipped and leaves the loop. The lock
            // is still held when objects is read below.
            if (!gi.cv.wait_for(l, std::chrono::seconds(10), [&] { return gi.done; })) {
                state.SkipWithError("interrogation did not finish");
                break;
            }
            objects += gi.objects;
        }
        state.SetItemsProcessed(objects);
    }
    CS104_Connection_destroy(con);
}
// Wall time, since the work runs in the server process and the library's threads rather than in
// this thread's CPU time.
BENCHMARK(BM_GeneralInterrogation1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
