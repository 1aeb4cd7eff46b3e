#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace trv::bench {

// The value at fraction `p` (0.5 the median) of `values`, by nearest rank; reorders `values`. 0 when empty.
template <typename T>
double percentile(std::vector<T>& values, double p)
{
    if (values.empty())
        return 0;
    size_t k = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    k = std::min(k == 0 ? 0 : k - 1, values.size() - 1);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return static_cast<double>(values[k]);
}

}  // namespace trv::bench
