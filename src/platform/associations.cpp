#include "platform/associations.h"

#include "platform/process.h"

namespace zv {

namespace {

// xdg-mime prints one line; only its first line counts, without the break.
std::string first_line(const std::string& s)
{
    std::string line = s.substr(0, s.find_first_of("\r\n"));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

}  // namespace

std::string associated_program(const std::string& native_path)
{
    std::string out;
    if (!run_and_capture({"xdg-mime", "query", "filetype", native_path}, out))
        return {};
    std::string type = first_line(out);
    if (type.empty())
        return {};
    if (!run_and_capture({"xdg-mime", "query", "default", type}, out))
        return {};
    return first_line(out);
}

}  // namespace zv
