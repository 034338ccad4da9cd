// Archive reading speed: inflating whole entries with the fast inflater
// against zlib's uncompress on the same entries, and mounting 10,000 entries
// and locating every one by binary search against a linear scan of the
// index.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/murmur.h"
#include "zvwriter/pack_writer.h"

using namespace zv;

namespace {

// Script-like text: words, numbers and line breaks.
Bytes text_entry()
{
    // The fifteen fragments are picked by the generator's upper bits, so the index (x >> 16) % 15
    // always lands inside the table.
    static const char* words[] = {"layer_load ", "\"bg/room01\" ", "wait ", "30\n", "text ", "\"Hello, world.\"\n",
                                  "if ", "$flag ", "== ", "1 ", "jump ", "*label_", "end\n", "sound ", "0.5 "};
    Bytes s;
    unsigned x = 12345;
    // The loop stops only after the append that crosses 256 KiB, so the entry ends slightly longer
    // than 262,144 bytes rather than exactly that size.
    while (s.size() < 256 * 1024) {
        // A fixed seed and a linear congruential step give the same entry on every run, so
        // measurements stay comparable between builds.
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 15];
        // About one step in seven also appends a number below 1000, which breaks up the repeats
        // the word table alone would give.
        if ((x >> 8) % 7 == 0)
            s += std::to_string(x % 1000);
    }
    return s;
}

// Bytecode-like records: small opcodes, lengths and little-endian operands.
Bytes bytecode_entry()
{
    Bytes s;
    unsigned x = 777;
    // Each record is an opcode below 40, a length from 2 to 7, a 16-bit value below 512 and a
    // 32-bit value below 100,000; one record in three adds four more bytes.
    while (s.size() < 256 * 1024) {
        x = x * 1664525u + 1013904223u;
        s += char(x % 40);
        s += char(2 + (x >> 8) % 6);
        put_u16(s, uint16_t(x >> 16) % 512);
        put_u32(s, (x >> 5) % 100000);
        if (x % 3 == 0)
            s.append("\x01\x00\x00\x00", 4);
    }
    return s;
}

// Pixel-like data: smooth gradients with a little noise, BGRA.
Bytes pixel_entry()
{
    Bytes s;
    unsigned x = 99;
    // 256 rows of 512 pixels at four bytes each make a 524,288-byte entry; the first channel
    // follows the column, the second the row and the third their sum, e.g. i = 300, y = 60 with
    // noise 1 gives 151, 61, 120, 255.
    for (int y = 0; y < 256; ++y)
        for (int i = 0; i < 512; ++i) {
            x = x * 1103515245u + 12345u;
            int noise = int((x >> 16) % 5) - 2;
            s += char(std::clamp(i / 2 + noise, 0, 255));
            s += char(std::clamp(y + noise, 0, 255));
            s += char(std::clamp((i + y) / 3, 0, 255));
            s += char(255);
        }
    return s;
}

struct Sample {
    Bytes plain;
    Bytes packed;
};

// The three samples are built and compressed once, on the first call, and shared by every
// benchmark after that, so compression never falls inside a timed loop.
const std::map<std::string, Sample>& samples()
{
    static const std::map<std::string, Sample> all = [] {
        std::map<std::string, Sample> m;
        for (auto& [name, plain] : std::vector<std::pair<std::string, Bytes>>{
                 {"text", text_entry()}, {"bytecode", bytecode_entry()}, {"pixels", pixel_entry()}}) {
            // compressBound gives the largest possible output; compress then replaces n with the
            // size actually written, and the buffer is cut to it.
            uLongf n = compressBound(uLong(plain.size()));
            Bytes packed(n, '\0');
            compress(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(plain.data()),
                     uLong(plain.size()));
            packed.resize(n);
            m[name] = {plain, packed};
        }
        return m;
    }();
    return all;
}

template <bool Fast>
void inflate_entry(benchmark::State& state, const std::string& name)
{
    const Sample& s = samples().at(name);
    // The output buffer is exactly the uncompressed size, so an inflater that yields any other
    // length is reported as an error instead of being timed.
    Bytes out(s.plain.size(), '\0');
    std::span<uint8_t> room(reinterpret_cast<uint8_t*>(out.data()), out.size());
    for (auto _ : state) {
        size_t n = 0;
        int rc = Fast ? inflate_zlib(s.packed, room, n) : inflate_zlib_reference(s.packed, room, n);
        if (rc != Z_OK || n != s.plain.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is counted in uncompressed bytes, so both inflaters are rated on the same output
    // size whatever the compressed size is.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.plain.size()));
}

// A game folder with one archive of 10,000 entries.
struct MountFixture {
    std::string folder;
    std::vector<std::string> names;

    MountFixture()
    {
        char pattern[] = "/tmp/zv-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        std::vector<writer::PackEntry> entries;
        for (int i = 0; i < 10000; ++i) {
            // Names spread 100 entries over each of 100 folders, e.g. i = 1234 gives
            // "cg\ev12\1234.png"; every entry holds the single byte "x".
            names.push_back("cg\\ev" + std::to_string(i / 100) + "\\" + std::to_string(i) + ".png");
            entries.push_back({names.back(), "x"});
        }
        writer::PackOptions o;
        o.recovery = false;
        auto pack = writer::write_pack(entries, o);
        std::ofstream(folder + "/data.zpf", std::ios::binary) << pack.value();
    }
    ~MountFixture() { std::system(("rm -rf '" + folder + "'").c_str()); }
};

// The fixture is built once, on first use and before any timed loop starts, so writing the archive
// is never measured.
MountFixture& mount_fixture()
{
    static MountFixture f;
    return f;
}

// The search as first described: every index element compared in turn.
int linear_find(const FileLookup& files, const std::string& name, FileHandle& h)
{
    // Only the hash decides whether the scan goes on; the first matching slot hands over to
    // find_pack_entry, so the measured cost is the scan up to that slot plus the same confirmation
    // the binary search does. A name whose hash is absent returns 0 without any confirmation.
    uint32_t hash = murmur2(name);
    const auto& m = files.mounts;
    for (size_t i = 0; i < m.hashes.size(); ++i)
        if (m.hashes[i] == hash) {
            // The confirmation against the stored name is the same as the
            // binary search's, so it is left to the same code here.
            return files.find_pack_entry(h, name);
        }
    return 0;
}

template <bool Binary>
void mount_and_locate(benchmark::State& state)
{
    MountFixture& f = mount_fixture();
    for (auto _ : state) {
        // Every iteration mounts a fresh FileLookup, so the mount's time is part of each
        // measurement along with the 10,000 lookups.
        FileLookup files;
        if (files.mount_folder(f.folder) != 0)
            state.SkipWithError("mount failed");
        int found = 0;
        for (const std::string& name : f.names) {
            FileHandle h;
            // A result of 2 counts as found; the total must equal the number of names, or the run
            // is marked as failed.
            found += (Binary ? files.find_pack_entry(h, name) : linear_find(files, name, h)) == 2;
        }
        if (found != int(f.names.size()))
            state.SkipWithError("an entry was not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.names.size()));
}

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    // Time per iteration is the accumulated CPU time divided by the iteration count; runs with
    // zero iterations are left out so no division by zero occurs, and every run is still passed on
    // to the console output.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.iterations > 0)
                seconds[r.benchmark_name()] = r.cpu_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Each pair holds the faster path's benchmark name first and its baseline second, for the
    // ratio table printed after all runs.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* name : {"text", "bytecode", "pixels"}) {
        std::string fast = std::string("inflate/libdeflate/") + name, slow = std::string("inflate/zlib/") + name;
        // The lambdas capture a pointer to a string literal, which lives for the whole program.
        benchmark::RegisterBenchmark(fast.c_str(), [name](benchmark::State& s) { inflate_entry<true>(s, name); });
        benchmark::RegisterBenchmark(slow.c_str(), [name](benchmark::State& s) { inflate_entry<false>(s, name); });
        pairs.emplace_back(fast, slow);
    }
    benchmark::RegisterBenchmark("mount10k_locate_all/binary_search", mount_and_locate<true>)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("mount10k_locate_all/linear_scan", mount_and_locate<false>)
        ->Unit(benchmark::kMillisecond);
    pairs.emplace_back("mount10k_locate_all/binary_search", "mount10k_locate_all/linear_scan");

    // Registration comes before Initialize, so a filter given on the command line applies to all
    // of these benchmarks.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratios of CPU time (baseline / this; above 1 is faster than the baseline):\n");
    // A pair is printed only when both of its benchmarks ran and the fast time is above zero; e.g.
    // a baseline of 2.0 ms and a fast time of 0.5 ms prints 4.00x.
    for (const auto& [fast, slow] : pairs) {
        auto f = reporter.seconds.find(fast), s = reporter.seconds.find(slow);
        if (f != reporter.seconds.end() && s != reporter.seconds.end() && f->second > 0)
            std::printf("  %-40s %.2fx against %s\n", fast.c_str(), s->second / f->second, slow.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
