// Prints THIRD_PARTY_NOTICES: the notices that /info shows, in UTF-8, after
// a line on zarven's own licence, without the lines /info adds on which
// libraries this run loaded. The test third_party_notices compares the
// file in the source tree with this output; to refresh the file after the
// table changed, run `build/tests/print_notices > THIRD_PARTY_NOTICES`.
#include <cstdio>

#include "shell/shell.h"

int main()
{
    std::fputs("zarven is free software, licensed under the GNU General Public License version 3\n"
               "or (at your option) any later version; see the file LICENSE.\n"
               "\n",
               stdout);
    std::fputs(zv::attribution_text(false).c_str(), stdout);
    return 0;
}
