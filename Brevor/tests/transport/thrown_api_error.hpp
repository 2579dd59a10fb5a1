// The APIError a call throws, for the client and service tests (a failure when
// it throws none), and an APIError shown by its message in test output.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "brevor/transport/api_error.hpp"

namespace brevor {

inline void PrintTo(const APIError& error, std::ostream* out) {
    *out << error.what();
}

}  // namespace brevor

namespace brevor::testing {

template <class Call>
APIError thrownAPIError(Call call, const char* whenNone = "no APIError") {
    try {
        call();
    } catch (const APIError& error) {
        return error;
    }
    ADD_FAILURE() << whenNone;
    return APIError::invalidBaseURL();
}

}  // namespace brevor::testing
