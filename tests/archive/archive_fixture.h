// Game folders with archives written by the pack writer, and a lookup whose
// error reports are recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "support/temp_dir.h"
#include "zvwriter/pack_writer.h"

namespace zv::test {

// One recorded call of the lookup's report callback: the error code, its stop flag and every
// argument turned into text.
struct Report {
    int code;
    bool stop;
    std::vector<std::string> args;
};

// Opens in binary mode, so line breaks in data reach the file unchanged; an existing file at path
// is replaced.
inline void write_file(const std::string& path, std::string_view data)
{
    std::ofstream(path, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// Binary read of the whole file; when the file cannot be opened the iterator range is empty and an
// empty string comes back.
inline std::string read_back(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A failed write_pack is recorded as a test failure by EXPECT_TRUE, and empty bytes are returned
// so the test keeps running; layout, when not null, is handed on to write_pack.
inline Bytes pack_of(const std::vector<writer::PackEntry>& entries, const writer::PackOptions& options = {},
                     std::vector<writer::PackedEntry>* layout = nullptr)
{
    auto bytes = writer::write_pack(entries, options, layout);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? bytes.value() : Bytes();
}

// Text that deflates well but is not trivially repetitive.
inline Bytes sample_text(size_t n, unsigned seed = 1)
{
    Bytes s;
    unsigned x = seed;
    static const char* words[] = {"layer ", "sound ", "wait ", "text ", "jump ", "label ", "\n", "if "};
    // Whole words are appended until at least n bytes exist, then resize cuts the last one: for n
    // = 10, "layer " plus "sound " gives 12 bytes, cut to "layer soun".
    while (s.size() < n) {
        // Each step advances the state; bits 16 and up pick one of the eight words, so one seed
        // always yields the same text.
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 8];
    }
    s.resize(n);
    return s;
}

// Bytes that do not deflate.
inline Bytes noise(size_t n, unsigned seed = 7)
{
    Bytes s(n, '\0');
    unsigned x = seed;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        // Only the top byte of each state is kept, so neighbouring bytes vary widely.
        c = char(x >> 24);
    }
    return s;
}

// A temporary folder, a FileLookup aimed at it, and the lists its report and warn callbacks append
// to instead of showing anything.
struct LookupFixture {
    TempDir folder{"archive"};
    FileLookup files;
    std::vector<Report> reports;
    std::vector<std::string> warnings;

    LookupFixture()
    {
        files.project_folder = folder;
        // Both callbacks capture this, so the fixture must stay where it was constructed; a copy
        // would still write into the original's lists.
        files.report = [this](int code, bool stop, std::initializer_list<FormatArg> args) {
            Report r{code, stop, {}};
            for (const FormatArg& a : args)
                r.args.push_back(a.kind == FormatArg::Kind::Text ? std::string(a.text) : std::to_string(a.integer));
            reports.push_back(std::move(r));
        };
        files.warn = [this](std::string_view line) { warnings.emplace_back(line); };
    }

    std::string path(const std::string& relative) const { return folder / relative; }
    // The result of ::mkdir is not looked at, so an existing folder is accepted.
    void mkdir(const std::string& relative) const { ::mkdir(path(relative).c_str(), 0755); }
    void put(const std::string& relative, std::string_view data) const { write_file(path(relative), data); }
    void put_pack(const std::string& relative, const std::vector<writer::PackEntry>& entries,
                  const writer::PackOptions& options = {}) const
    {
        put(relative, pack_of(entries, options));
    }
    int mount() { return files.mount_folder(folder); }

    // The file's bytes through the lookup, or "<status N>".
    std::string read(const std::string& name)
    {
        Bytes out;
        LookupStatus s = files.read(name, out);
        // Any status other than Ok becomes text such as "<status 2>", which a comparison with
        // expected bytes then shows.
        return s == LookupStatus::Ok ? out : "<status " + std::to_string(int(s)) + ">";
    }
    std::vector<int> codes() const
    {
        std::vector<int> c;
        for (const Report& r : reports)
            c.push_back(r.code);
        return c;
    }
};

}  // namespace zv::test
