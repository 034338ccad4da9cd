/*
 * Collects everything a headless platform writes into an anonymous temporary file and records the
 * code of each error dialog it raises, through a callback that appends to this object. output()
 * rereads the whole file and then moves back to its end, and new_output() cuts that text at a
 * saved offset, so the two can be mixed freely.
 */
#include "support/engine_fixture.h"

#include <stdexcept>

namespace zv::test {

HeadlessCapture::HeadlessCapture()
    : out_(std::tmpfile()),
      platform(create_headless_platform(false, out_, std::nullopt, [this](const ErrorDialogRequest& r) { error_codes_.push_back(r.code); }))
{
    if (!out_)
        throw std::runtime_error("no temporary file for the platform's output");
}

HeadlessCapture::~HeadlessCapture()
{
    // The platform goes first so that nothing can write to the stream once it is closed.
    platform.reset();
    std::fclose(out_);
}

std::string HeadlessCapture::output()
{
    // Flushing first makes the platform's buffered writes visible to the read that follows.
    std::fflush(out_);
    std::string s;
    std::rewind(out_);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out_)) > 0;)
        s.append(buf, n);
    // The platform writes on at the end.
    std::fseek(out_, 0, SEEK_END);
    return s;
}

std::string HeadlessCapture::new_output()
{
    std::string all = output();
    // The file only grows, so the saved offset never passes its size; after "[notice a]\none\n" it
    // is 15.
    std::string fresh = all.substr(size_t(read_up_to_));
    read_up_to_ = long(all.size());
    return fresh;
}

bool HeadlessCapture::reported(int code) const
{
    for (int c : error_codes_)
        if (c == code)
            return true;
    return false;
}

}  // namespace zv::test
