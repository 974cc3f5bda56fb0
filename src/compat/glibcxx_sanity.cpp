/*
 * Probes the linked C++ runtime with three small checks, which the entry point runs in order,
 * stopping at the first that fails.
 */
#include "compat/sanity.h"

#include <list>
#include <locale>
#include <stdexcept>
#include <string>

namespace {

bool sanity_test_widen(char c)
{
    const std::ctype<char>& ct = std::use_facet<std::ctype<char>>(std::locale());
    return ct.narrow(ct.widen(c), 'b') == c;
}

bool sanity_test_list(unsigned int nSize)
{
    std::list<unsigned int> lst;
    for (unsigned int i = 1; i <= nSize; i++)
        lst.push_back(i);
    if (lst.size() != nSize)
        return false;
    // Values were pushed as 1 to nSize, so the last one must equal the current size at every step:
    // 100, then 99, down to 1.
    while (!lst.empty()) {
        if (lst.back() != lst.size())
            return false;
        lst.pop_back();
    }
    return true;
}

bool sanity_test_range_fmt()
{
    std::string strTest;
    try {
        strTest.at(1);
    } catch (const std::out_of_range&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

bool glibcxx_sanity_test()
{
    return sanity_test_widen('a') && sanity_test_list(100) && sanity_test_range_fmt();
}
