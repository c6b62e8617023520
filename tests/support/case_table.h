// Rows of case tables named by their name field: in the test names and in what a failure prints.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace case_table {

// The name generator of INSTANTIATE_TEST_SUITE_P: the row's name.
struct RowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        return std::string(info.param.name);
    }
};

// Prints a row as its name. GoogleTest finds it for the rows of a namespace that says
// "using case_table::operator<<;"; a row type with a PrintTo of its own keeps that one.
template <typename Row>
auto operator<<(std::ostream& os, const Row& row) -> decltype(os << row.name)
{
    return os << row.name;
}

} // namespace case_table

inline constexpr case_table::RowName rowName{};
