// Log-safe settings texts: which member names and values are masked, and
// which harmless ones stay readable.
#include <gtest/gtest.h>

#include <string>

#include "api/SecretMask.h"

namespace {

using lumtar40::IsSecretMemberName;
using lumtar40::MaskSecretsInJsonText;

struct MaskCase {
  const char* what;
  const char* json;
  const char* secret;  // must not survive
  const char* kept;    // must survive (may be empty)
};

TEST(SecretMask, SecretsAreMaskedByNameUrlAndBearer) {
  const MaskCase cases[] = {
      {"pin", R"({"pin":"4711"})", "4711", ""},
      {"PIN code", R"({"cardPINCode":"4711"})", "4711", ""},
      {"passphrase", R"({"passphrase":"correct horse"})", "correct horse", ""},
      {"access key", R"({"faceApi":{"accessKey":"AKIA123"}})", "AKIA123", "faceApi"},
      {"pass", R"({"proxy":{"pass":"hunter2","host":"proxy.example"}})", "hunter2", "proxy.example"},
      {"auth", R"({"auth":"c2VjcmV0"})", "c2VjcmV0", ""},
      {"auth header", R"({"headers":{"Auth_Header":"xyz987"}})", "xyz987", ""},
      {"private key", R"({"tls":{"privateKeyPem":"-----BEGIN"}})", "BEGIN", ""},
      {"bearer", R"({"headers":["Accept: */*","Bearer eyJhbGciOi.J9xyz_Z-w"]})", "eyJhbGciOi", "Accept"},
      {"bearer in text", R"({"note2":"sent bearer abc.DEF-123 upstream"})", "abc.DEF-123", "upstream"},
      {"url password", R"({"url":"https://alice:S3cr3t@tps.example:8443/api"})", "S3cr3t",
       "tps.example:8443/api"},
      {"url user", R"({"list":["ftp://bob@files.example/x"]})", "bob", "files.example/x"},
      {"user data", R"({"userData":"Mrs Smith, room 4, phone 555-0100"})", "555-0100", ""},
      {"user data object", R"({"processParam":{"userData":{"id":"A-42"}}})", "A-42", "processParam"},
      {"comment", R"({"comment":"customer asked about visa 123"})", "visa 123", ""},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string masked = MaskSecretsInJsonText(c.json);
    EXPECT_EQ(masked.find(c.secret), std::string::npos) << masked;
    EXPECT_NE(masked.find("***"), std::string::npos) << masked;
    EXPECT_NE(masked.find(c.kept), std::string::npos) << masked;
  }
}

TEST(SecretMask, HarmlessNamesAndValuesStay) {
  const std::string text =
      R"({"processParam":{"scenario":"FullProcess","authenticityParams":{"checkUVLuminiscence":true},)"
      R"("mapping":"a","doublePageSpread":false,"monkey":1,"passportNumberCheck":true,)"
      R"("url":"https://tps.example/api/u@x","mail":"x@y.example","keyboard":"de","bearerMode":1}})";
  EXPECT_EQ(MaskSecretsInJsonText(text).find("***"), std::string::npos) << MaskSecretsInJsonText(text);
  for (const char* name : {"scenario", "authenticityParams", "mapping", "spinCount", "monkey", "passport",
                           "bypassCache", "keyboard", "timeout"})
    EXPECT_FALSE(IsSecretMemberName(name)) << name;
  for (const char* name : {"password", "PassWord", "passwd", "proxy_userpwd", "apiKey", "api_key", "key", "keys",
                           "pin", "pinCode", "accesstoken", "refresh_token", "clientSecret", "credentials",
                           "Authorization", "authToken", "cookie"})
    EXPECT_TRUE(IsSecretMemberName(name)) << name;
}

TEST(SecretMask, TextsThatAreNotJson) {
  EXPECT_EQ(MaskSecretsInJsonText("{not json"), "<not JSON>");
  EXPECT_EQ(MaskSecretsInJsonText(std::string(5000, '[')), "<not JSON>");
}

}  // namespace
