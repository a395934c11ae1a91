// The command-line host's options: every command refuses one it does not
// know, in English and German, and the usage texts stand in both languages.
#include <gtest/gtest.h>

#include <set>

#include "HostFixtures.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The option names ("--xml", "-h") a text mentions.
std::set<std::string> optionsIn(const std::string& text) {
  std::set<std::string> found;
  for (size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
    if (at > 0 && std::string(" \n[(|").find(text[at - 1]) == std::string::npos) continue;
    size_t end = at;
    while (end < text.size() && (text[end] == '-' || std::isalnum(static_cast<unsigned char>(text[end])))) ++end;
    std::string word = text.substr(at, end - at);
    if (word.size() > 1 && word != "--" && std::isalpha(static_cast<unsigned char>(word.back()))) found.insert(word);
    at = end;
  }
  return found;
}

const char* const kCommands[] = {"verify", "sign", "encrypt", "export", "info", "trust"};

}  // namespace

// Every command refuses an option it does not know before it does anything:
// the option is never taken as a file name, wherever it stands. A value
// that starts with "-" is still a value.
TEST(HostOptions, EveryCommandRefusesAnUnknownOptionInBothLanguages) {
  std::string app = mainInstallation("ho_app", apiFixture("signer.p12"));
  std::string registry = registryFor("ho_registry", app);
  std::string in = workFile("ho_doc.txt");
  std::string out = apiWorkDir() + "/ho_out.p7m";
  std::string signedFile = opensslSignedLetter("ho_letter.txt");
  std::string cert = apiFixture("root.pem");
  struct Case {
    const char* command;
    std::string args;
    std::string option;  // the option the host names
    bool missingValue;
  };
  const Case cases[] = {
      {"verify", "--bogus " + q(signedFile), "--bogus", false},
      {"verify", q(signedFile) + " -x", "-x", false},
      {"sign", "--bogus " + q(in), "--bogus", false},
      {"sign", q(in) + " " + q(out) + " --bogus", "--bogus", false},
      {"sign", "--ui -f p7m " + q(in) + " " + q(out), "-f", false},
      {"encrypt", "--password pw --bogus " + q(in) + " " + q(out), "--bogus", false},
      {"encrypt", "--to " + q(cert) + " " + q(in) + " " + q(out) + " --pasword pw", "--pasword", false},
      {"export", "--bogus " + q(signedFile) + " " + q(out), "--bogus", false},
      {"export", q(signedFile) + " " + q(out) + " -v", "-v", false},
      {"info", "--all " + q(signedFile), "--all", false},
      {"trust", "--bogus list", "--bogus", false},
      {"trust", "add --bogus " + q(cert), "--bogus", false},
      {"trust", "remove --force root", "--force", false},
      {"verify", q(signedFile) + " --crl", "--crl", true},
      {"sign", q(in) + " --format", "--format", true},
      {"encrypt", q(in) + " " + q(out) + " --to", "--to", true},
  };
  for (bool german : {false, true}) {
    for (const Case& c : cases) {
      std::string args = std::string(german ? "--lang de " : "") + c.command + " " + c.args;
      SCOPED_TRACE(args);
      std::filesystem::remove(out);
      HostRun r = runHost(registry, args);
      std::string said = german ? (c.missingValue ? c.option + " braucht einen Wert" : "unbekannte Option " + c.option)
                                : (c.missingValue ? c.option + " needs a value" : "unknown option " + c.option);
      EXPECT_EQ(r.status, 2) << r.output;
      EXPECT_EQ(r.output, "quorvant " + std::string(c.command) + ": " + said + "\n");
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
  // What follows an option that takes a value is its value, dash or not.
  HostRun r = runHost(registry, "encrypt --password -pw- " + q(in) + " " + q(out));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::filesystem::exists(out));
  // More recipients than the host takes: refused, never "--to" as the input.
  std::string many;
  for (int i = 0; i < 65; ++i) many += "--to " + q(cert) + " ";
  r = runHost(registry, "encrypt " + many + q(in) + " " + q(out));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(r.output, "quorvant encrypt: more than 64 recipients\n");
  // "--" ends the options: a file whose name begins with "-" is verified (as
  // ./NAME), an option's name after it is a file's.
  std::filesystem::copy_file(signedFile, apiWorkDir() + "/-ho_dashed.p7m",
                             std::filesystem::copy_options::overwrite_existing);
  std::string inWork = "cd " + q(apiWorkDir()) + " && QUORVANT_REGISTRY_DIR=" + q(registry) +
                       " ASAN_OPTIONS=detect_leaks=0 " + q(hostProgram()) + " ";
  std::string said = apiWorkDir() + "/ho_dashed.out";
  run(inWork + "verify -- -ho_dashed.p7m > " + q(said) + " 2>&1");
  EXPECT_EQ(readText(said).rfind("./-ho_dashed.p7m\n  signers: 1\n", 0), 0u) << readText(said);
  run(inWork + "--lang de verify -- --online > " + q(said) + " 2>&1");
  EXPECT_EQ(readText(said).rfind("./--online\n  Ergebnis: Fehler - ", 0), 0u) << readText(said);
  r = runHost(registry, "--lang de trust list --end-entity");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(contains(r.output, "Aufruf: quorvant trust")) << r.output;
}

// The usage of the host and of each command, asked for or shown after a
// command line that is not complete, is in the language of the run, and
// the German text names the same options as the English one.
TEST(HostOptions, UsageTextsInBothLanguages) {
  std::string registry = registryFor("ho_usage", installationWith("ho_usage_app", recorderProgram()));
  auto usageOf = [&](const std::string& args, int status) {
    HostRun r = runHost(registry, args);
    EXPECT_EQ(r.status, status) << args << "\n" << r.output;
    return r.output;
  };
  std::string english = usageOf("--help", 0);
  std::string german = usageOf("--lang de --help", 0);
  EXPECT_EQ(english.rfind("usage: quorvant ", 0), 0u) << english;
  EXPECT_EQ(german.rfind("Aufruf: quorvant ", 0), 0u) << german;
  EXPECT_EQ(optionsIn(german), optionsIn(english)) << german;
  EXPECT_EQ(usageOf("--lang de", 2), german);
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    std::string en = usageOf(std::string(command) + " --help", 0);
    std::string de = usageOf(std::string("--lang de ") + command + " -h", 0);
    EXPECT_EQ(en.rfind("usage: quorvant " + std::string(command), 0), 0u) << en;
    EXPECT_EQ(de.rfind("Aufruf: quorvant " + std::string(command), 0), 0u) << de;
    EXPECT_FALSE(contains(de, "usage")) << de;
    EXPECT_EQ(optionsIn(de), optionsIn(en)) << de;
    // Each command's own description, not only its first line, is German.
    EXPECT_GT(std::count(de.begin(), de.end(), '\n'), 1) << de;
    EXPECT_GT(std::count(en.begin(), en.end(), '\n'), 1) << en;
    // Without its arguments the command shows the same text.
    if (std::string(command) != "trust") {
      EXPECT_EQ(usageOf(std::string(command) + " --lang de", 2), de);
    }
  }
  EXPECT_EQ(usageOf("trust --lang de", 2), usageOf("--lang de trust --help", 0));
}

// Without --lang the host speaks the language the library speaks: the one
// QUORVANT_LANGUAGE chooses, else the Language of the settings object; a
// settings object the library cannot read leaves both English.
TEST(HostOptions, TheHostFollowsTheLanguageOfTheSettings) {
  std::string unsignedFile = workFile("ho_lang.txt", "not signed\n");
  auto registryWith = [](const std::string& name, const std::string& settings) {
    std::string app = mainInstallation(name, apiFixture("signer.p12"));
    if (!settings.empty()) makePob(app + "Quorvant.pob", settings);
    return registryFor(name + "_registry", app);
  };
  std::string german = registryWith("ho_de", "Signing.SignFormat=int:1 Language=str:DE");
  std::string english = registryWith("ho_en", "Language=str:EN");
  std::string none = registryWith("ho_none", "Signing.SignFormat=int:1");
  // A Language value of another type, and a settings object cut short.
  std::string ia5 = registryWith("ho_ia5", "Language=raw:16024445");
  std::string cut = registryWith("ho_cut", "Language=str:DE");
  std::string cutFile = apiWorkDir() + "/ho_cut/Quorvant.pob";
  writeText(cutFile, readText(cutFile).substr(0, readText(cutFile).size() - 1));
  const std::string deLines[] = {"  Ergebnis: NICHT g\xC3\xBCltig - Fehler beim Pr\xC3\xBC" "fen der Datei.\n",
                                 "gesamt: NICHT g\xC3\xBCltig\n"};
  const std::string enLines[] = {"  result: NOT valid - Verify file error.\n", "overall: NOT valid\n"};
  struct Case {
    const char* name;
    std::string registry;
    std::string env;
    std::string lang;
    bool inGerman;
  };
  const Case cases[] = {
      {"settings DE", german, "", "", true},
      {"settings DE, --lang en", german, "", "--lang en ", false},
      {"settings DE, QUORVANT_LANGUAGE=EN", german, "QUORVANT_LANGUAGE=EN", "", false},
      {"settings EN", english, "", "", false},
      {"settings EN, QUORVANT_LANGUAGE=de", english, "QUORVANT_LANGUAGE=de", "", true},
      {"no Language", none, "", "", false},
      {"Language not a PrintableString", ia5, "", "", false},
      {"settings cut short", cut, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun r = runHost(c.registry, c.lang + "verify " + q(unsignedFile), c.env);
    EXPECT_EQ(r.status, 1) << r.output;
    for (const std::string& line : c.inGerman ? deLines : enLines) EXPECT_TRUE(contains(r.output, line)) << r.output;
    r = runHost(c.registry, c.lang + "sign --bogus " + q(unsignedFile), c.env);
    EXPECT_EQ(r.output, c.inGerman ? "quorvant sign: unbekannte Option --bogus\n" : "quorvant sign: unknown option --bogus\n");
    r = runHost(c.registry, c.lang + "info", c.env);
    EXPECT_EQ(r.output.rfind(c.inGerman ? "Aufruf: quorvant info" : "usage: quorvant info", 0), 0u) << r.output;
  }
}
