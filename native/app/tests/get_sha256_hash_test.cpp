/*
 * Checks that the router's get_sha256_hash command replies with the SHA-256 digest of the
 * strToHash text, written as 64 upper-case hex digits. A parameterised suite sends each fixed text
 * through RouterTest's call and compares the Outcome's value with the expected digest. Other tests
 * build the body with parse_ipc_body, so JSON escapes are decoded before hashing. They also check
 * that an escape with no UTF-8 form is refused while parsing, and that a 32 MiB text still gives a
 * well-formed digest.
 */
#include <gtest/gtest.h>

#include <string>

#include "kerbelle/shell/ipc.hpp"
#include "router_fixture.hpp"

namespace kerbelle::app {
namespace {

using shell::Json;
using testing::Outcome;
using testing::RouterTest;

// One row of the parameterised suite. The instantiation's lambda turns name into the test's
// suffix, so each name must be unique and made only of letters and digits.
struct HashCase {
  std::string name;
  std::string text;  // UTF-8 bytes, as the page's JSON string decodes to
  std::string digest;
};

// gtest finds this overload by argument-dependent lookup, so a failure prints only the case's name
// rather than a byte dump of its text and digest.
void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }

// Builds the inputs for the padding edges: repeat("a", 55) gives 55 bytes. A count of zero or less
// gives an empty string.
std::string repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

class Sha256ThroughTheRouter : public RouterTest, public ::testing::WithParamInterface<HashCase> {};

// The reply's value is a Json compared with a string, so the digest must match exactly, including
// its upper case.
TEST_P(Sha256ThroughTheRouter, RepliesTheUpperCaseDigest) {
  const Outcome out = call("get_sha256_hash", {{"strToHash", GetParam().text}});
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value, GetParam().digest);
}

// Digests from FIPS 180-4's examples and from an independent implementation.
// The byte lengths sit on the padding edges: 55 fits one last block, 56 to 63
// need two, 64 and 65 straddle a whole block.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256ThroughTheRouter,
    ::testing::Values(
        HashCase{"Empty", "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        HashCase{"Abc", "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        HashCase{"Fips448Bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                 "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        HashCase{"Fips896Bits",
                 "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
                 "opqrsm"
                 "nopqrstnopqrstu",
                 "CF5B16A778AF8380036CE59E7B0492370B249B11E8F07A51AFAC45037AFEE9D1"},
        HashCase{"Bytes55", repeat("a", 55),
                 "9F4390F8D30C2DD92EC9F095B65E2B9AE9B0A925A5258E241C9F1E910F734318"},
        HashCase{"Bytes63", repeat("a", 63),
                 "7D3E74A05D7DB15BCE4AD9EC0658EA98E3F06EEECF16B4C6FFF2DA457DDC2F34"},
        HashCase{"Bytes64", repeat("a", 64),
                 "FFE054FE7AE0CB6DC65C3AF9B61D5209F439851DB43D0BA5997337DF154668EB"},
        HashCase{"Bytes65", repeat("a", 65),
                 "635361C48BB9EAB14198E76EA8AB7F1A41685D6AD62AA9146D301D4F17EB0AE0"},
        HashCase{"LeadingBlankKept", " abc",
                 "D92B1CB3A32147B86A4DB0647E4BF6EDA6CF160FD3B2DA264C5B088C9F9CCBFA"},
        HashCase{"PrecomposedEAcute", "\xC3\xA9",
                 "4A99557E4033C3539DE2EB65472017CAD5F9557F7A0625A09F1C3F6E2BA69C4C"},
        HashCase{"CombiningAcuteNotNormalised", "e\xCC\x81",
                 "BF12767B0F2A56B2190075BAE8169F656E3CE8D6357D4AFF184BC6C7EA48F9F6"},
        HashCase{"AccentedPassword",
                 "\xC3\x89"
                 "cole2024",
                 "650E439AD9A3F88FF93F7DE3F1DCA2143AEC04FD70A1AD42B697680E68A8EAC2"},
        HashCase{"QuoteNotEscaped", "say \"oui\"",
                 "B0FF2FCBBFC23013B16C170B2F4C5D24AAE00A7DDE0A9BD9D12D41AB21F8FBD3"},
        HashCase{"BackslashNotEscaped", "a\\b",
                 "C62016D0F8EE333350283FD879B50B692932E932794E5D686F7D37D67484E199"},
        HashCase{"NulKept", std::string("a\0b", 3),
                 "59B271AE1BBCB1D31D41929817F4B16FB439EB4F31520B5AD1D5CE98920A7138"}),
    [](const auto& info) { return info.param.name; });

// The page's escapes arrive decoded: the digest is of the text, not of its
// JSON spelling.
TEST_F(RouterTest, HashesTheDecodedJsonText) {
  const Json body = shell::parse_ipc_body(R"({"strToHash": "a\u0000b", "other": 1})");
  EXPECT_EQ(call("get_sha256_hash", body).value,
            "59B271AE1BBCB1D31D41929817F4B16FB439EB4F31520B5AD1D5CE98920A7138");
  EXPECT_EQ(call("get_sha256_hash", shell::parse_ipc_body(R"({"strToHash": "a\\b"})")).value,
            "C62016D0F8EE333350283FD879B50B692932E932794E5D686F7D37D67484E199");
}

// A lone high surrogate cannot be encoded as UTF-8, so parse_ipc_body throws std::invalid_argument
// and no command is ever called.
TEST(Sha256Body, LoneSurrogateNeverReachesTheDigest) {
  EXPECT_THROW(shell::parse_ipc_body(R"({"strToHash": "\ud800"})"), std::invalid_argument);
}

TEST_F(RouterTest, HugeTextIsHashedLikeAnyOther) {
  // 32u << 20 is 33,554,432 bytes. Only the digest's shape is checked: exactly 64 characters, each
  // an upper-case hex digit.
  const Outcome out = call("get_sha256_hash", {{"strToHash", std::string(32u << 20, 'x')}});
  ASSERT_TRUE(out.ok);
  const std::string digest = out.value.get<std::string>();
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(digest.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

}  // namespace
}  // namespace kerbelle::app
