// SPDX-License-Identifier: Apache-2.0
// Accept negotiation over the types /tika answers: weights, refusals,
// wildcards and which range applies to a type, ties, and the forms real
// clients send that RFC 9110 does not.
#include "serve/Negotiation.h"

#include <gtest/gtest.h>

#include <optional>

namespace oa2::servetest {
namespace {

constexpr std::optional<std::size_t> kNone;
const std::vector<std::string_view> kOffers = {"text/plain", "text/html", "application/xhtml+xml", "text/xml"};

struct AcceptCase {
    const char *accept;
    std::optional<std::size_t> chosen; // in kOffers
};

class NegotiationTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(NegotiationTest, ChoosesWhatTheClientPrefers)
{
    const AcceptCase &c = GetParam();
    EXPECT_EQ(serve::Negotiate(c.accept, kOffers), c.chosen) << c.accept;
}

const AcceptCase kCases[] = {
    // No Accept: the server's first.
    {"", 0},
    {"  ", 0},
    {"text/html", 1},
    {"TEXT/Html", 1},
    // The weight decides, not the place in the list.
    {"text/plain;q=0.5, text/html", 1},
    {"text/plain; q=0.5, text/html; Q=0.8", 1},
    {"text/html;q=0.001", 1},
    // Ties go to the server's order.
    {"text/*", 0},
    {"text/xml, application/xhtml+xml", 2},
    {"*/*", 0},
    // The most specific range that names a type sets its weight.
    {"text/plain;q=0.5, text/*;q=0.9", 1},
    {"text/*;q=0.5, text/xml", 3},
    {"*/*;q=0.1, text/plain;q=0", 1},
    {"text/html;level=1;q=0.2, text/html;q=0.9, */*;q=0.5", 0},
    {"application/xhtml+xml, text/xml;q=0.9, */*;q=0.1", 2},
    // Nothing acceptable: 406.
    {"application/json", kNone},
    {"text/plain;q=0", kNone},
    {"*/*;q=0", kNone},
    {"text/*;q=0, application/*;q=0.0", kNone},
    // A range that cannot be read is passed over.
    {"text/plain;q=high, text/html;q=0.5", 1},
    {"text/plain;q=2, text/html;q=0.1", 1},
    {"text/plain;q=, text/xml", 3},
    {"*/html, text/xml", 3},
    {", , text/xml,", 3},
    // A comma inside a quoted parameter does not end the range.
    {"text/plain;q=0.5, text/xml;x=\",text/html,\"", 3},
    // Nothing readable counts as no Accept.
    {"garbage", 0},
    // Java's default Accept: "*" and ".2".
    {"text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2", 1},
    {"image/gif, *; q=.2", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, NegotiationTest, ::testing::ValuesIn(kCases));

TEST(NegotiationTest, NoOffersMeansNothingToChoose)
{
    EXPECT_EQ(serve::Negotiate("", {}), kNone);
    EXPECT_EQ(serve::Negotiate("*/*", {}), kNone);
}

} // namespace
} // namespace oa2::servetest
