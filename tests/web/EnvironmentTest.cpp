#include "web/Environment.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "config/WebserverConfiguration.h"

namespace {

class TStubEnvironment : public TEnvironment {
 public:
  void ExecuteRequest(const TEnvironmentRequest&, TResponseInfo&) override {}
  void Load() override { ++Loads; }
  int Loads = 0;
};

TEnvironmentFactory StubFactory() {
  return [](const Webserver::Configuration::TConfiguration&, int) { return std::make_unique<TStubEnvironment>(); };
}

std::string Section(int aIndex, const std::string& aCode, const std::string& aExtra = "") {
  return "[Environment" + std::to_string(aIndex) + "]\nCode=" + aCode +
         "\nNAVWebserviceURI=http://nav:7047/\nNAVWebserviceName=Handheld\nNAVDefaultCompanyName=CRONUS\n" + aExtra;
}

}  // namespace

TEST(Environment, KeyNormalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"Test", "test"},        {"TEST", "test"},    {"T\xC3\xA9st", "test"}, {"\xC3\x85\xC3\xB1\xC3\xBF", "any"},
      {"\xC3\x86", "\xC3\x86"}, {"\xC3\x9F", "\xC3\x9F"}, {"\xC2\x8A\xC2\x9F", "sy"}, {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xC3", "\xC3"},
  };
  for (const auto& [code, key] : cases) EXPECT_EQ(TEnvironments::NormalizeKey(code), key) << code;
}

TEST(Environment, EnumerationTexts) {
  EXPECT_EQ(ParseLogoLocation("Background"), ellBackground);
  EXPECT_EQ(ParseLogoLocation("background"), ellTop);
  EXPECT_EQ(ParseFormMethod("Get"), efmGet);
  EXPECT_EQ(ParseFormMethod("get"), efmPost);
  EXPECT_EQ(ParseFormMethod(""), efmPost);
  EXPECT_EQ(ParseLoginType("UserPasswordSeparated"), eltUserPasswordSeparated);
  EXPECT_EQ(ParseLoginType("userpasswordseparated"), eltUserPassword);

  TEnvironmentLogoSites loginApp = ParseLogoSites("Login, App");
  EXPECT_TRUE(loginApp.Contains(elsLogin) && loginApp.Contains(elsApp) && !loginApp.Contains(elsApps));
  TEnvironmentLogoSites appsFoo = ParseLogoSites("Apps,\"Foo\"");
  EXPECT_TRUE(appsFoo.Contains(elsApps) && appsFoo.Contains(elsLogin) && !appsFoo.Contains(elsApp));
  EXPECT_TRUE(ParseLogoSites("").Empty());
}

TEST(Environment, LoadRegistersCompleteSectionsOnly) {
  TTempDir dir;
  WriteFile(dir.File("k.ini"), "[Common]\nEnvironmentCount=4\n" + Section(1, "Test", "Indicator=TEST\nFormMethod=Get\n") +
                                   "[Environment2]\nCode=Half\nNAVWebserviceURI=x\n" + Section(3, "T\xC3\xA9st2") +
                                   Section(5, "Ignored"));
  Webserver::Configuration::TConfiguration config(dir.File("k.ini"));
  TEnvironments environments;
  environments.Load(config, StubFactory());
  ASSERT_EQ(environments.Entries().size(), 2u);
  TEnvironment* test = environments.Find("TEST");
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test, environments.Find("test"));
  EXPECT_EQ(test->Code, "Test");
  EXPECT_EQ(test->Indicator, "TEST");
  EXPECT_EQ(test->FormMethod, efmGet);
  EXPECT_TRUE(test->AudioOnReady);
  EXPECT_EQ(static_cast<TStubEnvironment*>(test)->Loads, 1);
  EXPECT_NE(environments.Find("test2"), nullptr);
  EXPECT_EQ(environments.Find("half"), nullptr);
}

TEST(Environment, DuplicatesNotAllowed) {
  TTempDir dir;
  WriteFile(dir.File("k.ini"), "[Common]\nEnvironmentCount=2\n" + Section(1, "A") + Section(2, "a"));
  Webserver::Configuration::TConfiguration config(dir.File("k.ini"));
  TEnvironments environments;
  EXPECT_THROW(
      {
        try {
          environments.Load(config, StubFactory());
        } catch (const std::exception& error) {
          EXPECT_STREQ(error.what(), "Duplicates not allowed");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(environments.Entries().size(), 1u);
}

TEST(Environment, CreateTemplatePresetsTheBuilder) {
  TStubEnvironment environment;
  environment.Code = "x";
  environment.Indicator = "TEST";
  environment.Logo = {true, "a.png", ellBackground, {}};
  environment.CSSFilename = "site.css";
  environment.FormMethod = efmPost;
  environment.SelectInputValueOnFocus = true;
  TEnvironmentRequest request;
  request.UserAgent = {{dtTablet}, {osAndroid}};
  auto builder = environment.CreateTemplate(request, true, false);
  EXPECT_TRUE(builder->ShowFooter);  // an indicator forces the footer
  EXPECT_EQ(builder->BodyClass, "x");
  EXPECT_EQ(builder->Logo.BackgroundFilename, "/x/logo-a.png");
  EXPECT_EQ(builder->Logo.TopFilename, "");
  EXPECT_EQ(builder->CSSFilename, "/x/css-site.css");
  EXPECT_EQ(builder->FormMethod, tbfmPost);
  EXPECT_TRUE(builder->SelectInputValueOnFocus);
  EXPECT_EQ(builder->UserAgent, request.UserAgent);
  EXPECT_EQ(environment.CreateTemplate(request, false, false)->Logo.BackgroundFilename, "");
}
