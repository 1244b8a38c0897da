/*
 * Checks how a practice code is found through ORVClient.INI in the folder that windir names. Where
 * that file sets ConfigIniFile, the code comes from the [Customer] section of the file named
 * there; otherwise it comes from the [Practice] section with the requested number. The fixture
 * points windir at a temporary folder, and the tests write INI files into it and call
 * ReadPracticeCode. Both the environment and the working folder belong to the whole process, so
 * scoped objects change them and put them back.
 */
#include "machine/practice_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/exceptions.h"
#include "os/file_system.h"
#include "testkit/message_of.h"
#include "testkit/scoped_environment.h"
#include "testkit/temp_dir.h"

namespace {

using machine::ReadPracticeCode;
using testkit::MessageOf;
using testkit::ScopedEnvironment;
using testkit::TempDir;

// A folder standing for the Windows folder: windir points at it while the test runs.
class PracticeCodeTest : public testing::Test {
 protected:
  // `text` with every "$DIR" replaced by the folder's path.
  std::string InDir(std::string text) const {
    const std::string dir = dir_.path().string();
    // The search starts again from the beginning after each replacement, so the loop ends only if
    // the folder's own path does not contain "$DIR". With the folder /tmp/a, "$DIR/customer.ini"
    // becomes "/tmp/a/customer.ini".
    for (size_t at; (at = text.find("$DIR")) != std::string::npos;) text.replace(at, 4, dir);
    return text;
  }
  // Expands "$DIR" before writing, which lets a constant text name a file in a folder whose path
  // is known only at run time.
  void WriteClientIni(const std::string& text) const {
    os::WriteFile(dir_.File("ORVClient.INI"), InDir(text));
  }

  // Has to be declared before windir_, whose initialiser uses its path. Destruction runs the other
  // way round, so windir stops pointing at the folder before dir_ goes.
  TempDir dir_;
  ScopedEnvironment windir_{"windir", dir_.path().string()};
};

TEST_F(PracticeCodeTest, ReadsTheCodeOfTheNumberOrOfTheCustomer) {
  constexpr char kFolder[] = "<folder>";
  struct {
    const char* name;
    const char* client_ini;    // nullptr: no client INI; kFolder: a folder in its place
    const char* customer_ini;  // written as $DIR/customer.ini; nullptr: none
    // Becomes part of the section name without leading zeros: 1 means [Practice1] and never
    // [Practice01].
    int number;
    // Matters only when the files are there but hold no code: false then gives an empty string,
    // true an exception.
    bool required;
    const char* code;   // when it succeeds
    // nullptr marks a case that succeeds; the loop chooses its branch by this field, so code may
    // stay nullptr whenever an error is given.
    const char* error;  // the base::Exception's message, "$DIR" for the folder
  } const cases[] = {
      // The client INI lists the practices.
      {"number 1", "[Practice1]\nPractice_Code=ABC\n[Practice2]\nPractice_Code=DEF", nullptr, 1,
       true, "ABC", nullptr},
      {"number 2", "[Practice1]\nPractice_Code=ABC\n[Practice2]\nPractice_Code=DEF", nullptr, 2,
       false, "DEF", nullptr},
      {"no code, not required", "[Practice1]\nPractice_Code=ABC", nullptr, 2, false, "", nullptr},
      {"no code, required", "[Practice1]\nPractice_Code=ABC", nullptr, 2, true, nullptr,
       "Practice_Code not found in ORVClient.INI"},
      {"empty code, required", "[Practice1]\nPractice_Code=", nullptr, 1, true, nullptr,
       "Practice_Code not found in ORVClient.INI"},
      {"names in another case", "[practice1]\npractice_code=abc", nullptr, 1, true, "abc", nullptr},
      {"number 10 is not 01", "[Practice01]\nPractice_Code=ONE\n[Practice10]\nPractice_Code=TEN",
       nullptr, 10, true, "TEN", nullptr},
      {"number 1 is not 01", "[Practice01]\nPractice_Code=ONE", nullptr, 1, false, "", nullptr},
      {"empty ConfigIniFile", "[Service]\nConfigIniFile=\n[Practice1]\nPractice_Code=ABC",
       "[Customer]\nPractice_Code=XYZ", 1, true, "ABC", nullptr},
      // The client INI names a configuration INI: the number plays no part.
      {"customer, number 1",
       "[Service]\nConfigIniFile=$DIR/customer.ini\n[Practice1]\nPractice_Code=ABC",
       "[Customer]\nPractice_Code=XYZ", 1, true, "XYZ", nullptr},
      {"customer, number 3", "[Service]\nConfigIniFile=$DIR/customer.ini",
       "[Customer]\nPractice_Code=XYZ", 3, false, "XYZ", nullptr},
      {"customer, names in another case", "[SERVICE]\nconfiginifile=$DIR/customer.ini",
       "[CUSTOMER]\nPRACTICE_CODE=XYZ", 1, true, "XYZ", nullptr},
      {"customer without code, not required", "[Service]\nConfigIniFile=$DIR/customer.ini",
       "[Customer]\nOther=1\n[Practice1]\nPractice_Code=ABC", 1, false, "", nullptr},
      {"customer without code, required", "[Service]\nConfigIniFile=$DIR/customer.ini",
       "[Customer]\nOther=1", 1, true, nullptr, "Practice_Code not found in ORVClient.INI"},
      // Missing files raise whether or not the code is required.
      {"no client INI", nullptr, nullptr, 1, false, nullptr, "File not found: $DIR/ORVClient.INI"},
      {"a folder as client INI", kFolder, nullptr, 1, false, nullptr,
       "File not found: $DIR/ORVClient.INI: a folder, not a regular file"},
      {"missing configuration INI, not required",
       "[Service]\nConfigIniFile=$DIR/missing.ini\n[Practice1]\nPractice_Code=ABC", nullptr, 1,
       false, nullptr, "File not found: $DIR/missing.ini"},
      {"missing configuration INI, required", "[Service]\nConfigIniFile=$DIR/missing.ini", nullptr,
       2, true, nullptr, "File not found: $DIR/missing.ini"},
      {"a folder as configuration INI", "[Service]\nConfigIniFile=$DIR", nullptr, 1, false, nullptr,
       "File not found: $DIR: a folder, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left behind, since nullptr in a case has to mean that the file
    // is absent. "no client INI", for example, runs after a case that wrote both files. Removing
    // something that does not exist is no error here.
    std::filesystem::remove_all(dir_.File("ORVClient.INI"));
    std::filesystem::remove(dir_.File("customer.ini"));
    // Compares addresses, not text: a case has to use kFolder itself, and a literal with the same
    // characters would be written out as a file.
    if (c.client_ini == kFolder) {
      std::filesystem::create_directory(dir_.File("ORVClient.INI"));
    } else if (c.client_ini != nullptr) {
      WriteClientIni(c.client_ini);
    }
    // Written as it stands, without expanding "$DIR".
    if (c.customer_ini != nullptr) os::WriteFile(dir_.File("customer.ini"), c.customer_ini);

    if (c.error == nullptr) {
      EXPECT_EQ(ReadPracticeCode(c.number, c.required), c.code);
      continue;
    }
    try {
      ReadPracticeCode(c.number, c.required);
      // Records the failure without throwing, so the handler below is not entered and the
      // remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const base::Exception& e) {
      EXPECT_STREQ(e.ClassName(), "Exception");  // the general class, nothing more special
      EXPECT_EQ(e.Message(), InDir(c.error));
    }
  }
}

TEST_F(PracticeCodeTest, ReadsTheFilesAnewOnEveryCall) {
  WriteClientIni("[Practice1]\nPractice_Code=ABC");
  EXPECT_EQ(ReadPracticeCode(1, true), "ABC");
  WriteClientIni("[Practice1]\nPractice_Code=DEF");
  EXPECT_EQ(ReadPracticeCode(1, true), "DEF");
  // [Practice1] still holds DEF, so getting XYZ next shows that the named file takes over from the
  // numbered section.
  WriteClientIni("[Service]\nConfigIniFile=$DIR/customer.ini\n[Practice1]\nPractice_Code=DEF");
  os::WriteFile(dir_.File("customer.ini"), "[Customer]\nPractice_Code=XYZ");
  EXPECT_EQ(ReadPracticeCode(1, true), "XYZ");
  // Only the configuration INI changes here. A reader that noticed just changes to the client INI
  // would still answer XYZ.
  os::WriteFile(dir_.File("customer.ini"), "[Customer]\nPractice_Code=UVW");
  EXPECT_EQ(ReadPracticeCode(1, true), "UVW");
}

// Changes the working folder for its lifetime.
class ScopedWorkingDirectory {
 public:
  // The old folder is saved in the initialiser, before the body changes it; the other way round
  // the destructor would restore the new one.
  explicit ScopedWorkingDirectory(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }
  // A copy would restore the folder a second time, at the end of its own lifetime.
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST_F(PracticeCodeTest, TakesARelativeConfigIniFileFromTheWorkingFolderUnchanged) {
  TempDir working;
  // Declared after the temporary folder, so the process leaves that folder before it is destroyed.
  ScopedWorkingDirectory in_working(working.path());
  std::filesystem::create_directory(working.File("sub"));
  os::WriteFile(working.File("sub/customer.ini"), "[Customer]\nPractice_Code=XYZ");
  // A configuration INI beside the client INI is not the one meant.
  os::WriteFile(dir_.File("customer.ini"), "[Customer]\nPractice_Code=WRONG");

  WriteClientIni("[Service]\nConfigIniFile=sub/customer.ini");
  EXPECT_EQ(ReadPracticeCode(1, true), "XYZ");
  WriteClientIni("[Service]\nConfigIniFile=customer.ini");
  // The working folder has customer.ini only below sub, so the lookup fails although a file of
  // that name lies beside the client INI. The message gives the path as the INI wrote it, not made
  // absolute.
  EXPECT_EQ(MessageOf<base::Exception>([] { ReadPracticeCode(1, false); }),
            "File not found: customer.ini");
}

// Uses no fixture, as that would set windir. With the variable unset the folder part is empty,
// which leaves "/ORVClient.INI".
TEST(PracticeCode, WithoutWindirLooksAtTheRootOfTheFileSystem) {
  ScopedEnvironment no_windir("windir", std::nullopt);
  // A real file there would be read, and the result would depend on the machine running the test.
  if (os::FileExists("/ORVClient.INI")) GTEST_SKIP() << "/ORVClient.INI exists here";
  EXPECT_EQ(MessageOf<base::Exception>([] { ReadPracticeCode(1, false); }),
            "File not found: /ORVClient.INI");
}

}  // namespace
