// The file finder over a real folder tree: which entries it lists, the
// order of folders and sub-folders, masks without regard to letter case,
// the path setter's rules, sorting and the extra fields.
#include "tools/files/hah_find_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/temp_folder.h"

namespace quarix {

namespace {

// The tree holds a trap for the mask: x.DAT is a folder whose name matches *.dat, with a matching
// file inside.
class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    // Ends in a slash so that Relative can cut a path by length alone, leaving "a.dat" and not
    // "/a.dat".
    root = folder.path() + "/";
    for (const char* dir : {"x.DAT", "Sub", "Sub/Hondo", "Otra"})
      std::filesystem::create_directories(root + dir);
    // Five bytes in each file: the size 5 expected in the field test comes from here.
    for (const char* file : {"a.dat", "B.DAT", "notas.txt", ".oculto.dat", "x.DAT/c.Dat",
                             "Sub/d.dat", "Sub/Hondo/e.dat", "Otra/f.dat", "Otra/g.txt"})
      TempFolder::Write(root + file, "12345");
  }
  std::vector<std::string> Run(bool subFolders, TFileAttr attr = ffaAnyFile) {
    ThahFindFiles finder;
    finder.SetPath(folder.path());
    finder.SetInSubFolders(subFolders);
    finder.SetFileAttr(attr);
    finder.SetFileMask({"*.dat"});
    return finder.Execute();
  }
  // Needs every path to begin with root, as it drops that many characters without comparing them.
  // Fields appended after the name are kept.
  std::vector<std::string> Relative(std::vector<std::string> paths) {
    for (std::string& p : paths) p = p.substr(root.size());
    return paths;
  }
  static std::vector<std::string> SortedCopy(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  TempFolder folder;
  std::string root;
};

}  // namespace

TEST_F(FindFilesTest, ListsAFoldersFilesBeforeThoseOfItsSubFoldersDepthFirst) {
  const std::vector<std::string> found = Relative(Run(true));
  // Compared sorted, because the order of files within one folder is not fixed. Being an ASSERT,
  // it also guarantees the entries that the index and position checks below rely on.
  ASSERT_EQ(SortedCopy(found),
            (std::vector<std::string>{".oculto.dat", "B.DAT", "Otra/f.dat", "Sub/Hondo/e.dat",
                                      "Sub/d.dat", "a.dat", "x.DAT/c.Dat"}))
      << "the folder x.DAT itself is never listed with any-file attributes";
  // The three files of the folder come first, then each sub-folder's tree
  // as one run: Sub's own file right before the file of Sub/Hondo.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(found[i].find('/'), std::string::npos) << found[i];
  const auto at = [&](const std::string& name) {
    return std::find(found.begin(), found.end(), name) - found.begin();
  };
  EXPECT_EQ(at("Sub/Hondo/e.dat"), at("Sub/d.dat") + 1);

  EXPECT_EQ(SortedCopy(Relative(Run(false))),
            (std::vector<std::string>{".oculto.dat", "B.DAT", "a.dat"}))
      << "without sub-folders only the folder itself";
  // ffaArchive alone leaves out .oculto.dat, which the any-file search above lists.
  EXPECT_EQ(SortedCopy(Relative(Run(false, ffaArchive))),
            (std::vector<std::string>{"B.DAT", "a.dat"}))
      << "hidden files only when asked for";
  // Sub and Otra stay out even with ffaDirectory: the mask applies to folder names too.
  EXPECT_EQ(SortedCopy(Relative(Run(false, ffaArchive | ffaDirectory))),
            (std::vector<std::string>{"B.DAT", "a.dat", "x.DAT"}))
      << "folders only when asked for";
}

TEST_F(FindFilesTest, PathTakesOnlyAnExistingFolderAndKeepsItsSlash) {
  ThahFindFiles finder;
  finder.SetPath(root + "Sub");
  EXPECT_EQ(finder.Path(), root + "Sub/");
  // An empty name, a missing folder and a plain file are refused silently: no exception, and the
  // path set before stays in force.
  for (const std::string& refused : {std::string(), root + "NoExiste", root + "a.dat"}) {
    finder.SetPath(refused);
    EXPECT_EQ(finder.Path(), root + "Sub/") << "'" << refused << "' keeps the former path";
  }
  finder.SetPath(root + "sub\\HONDO");
  EXPECT_EQ(finder.Path(), root + "Sub/Hondo/") << "a Windows-style name in another case";
  finder.SetFileMask({"*.DAT"});
  EXPECT_EQ(Relative(finder.Execute()), std::vector<std::string>{"Sub/Hondo/e.dat"});
  finder.SetPath(root + "NoExiste");
  EXPECT_EQ(Relative(finder.Execute()), std::vector<std::string>{"Sub/Hondo/e.dat"})
      << "the search runs on the old folder";
}

TEST_F(FindFilesTest, MasksMatchWithoutRegardToLetterCase) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  };
  // The less obvious rows: *.* takes a name without a dot, ? stands for exactly one character,
  // [!a] ignores case like the rest, case folding reaches Ñ and Ú, and an empty mask matches
  // nothing.
  for (const Case& c : std::vector<Case>{{"DIARIO.DAT", "*.dat", true},
                                         {"diario.dat", "*.DAT", true},
                                         {"Diario.data", "*.dat", false},
                                         {"Diario", "*.*", true},
                                         {"ab.dat", "?.dat", false},
                                         {"a.dat", "?.dat", true},
                                         {"Beta", "[a-c]*", true},
                                         {"delta", "[a-c]*", false},
                                         {"alfa", "[!a]*", false},
                                         {"ÑANDÚ.DAT", "ñandú.*", true},
                                         {"x", "", false}}) {
    EXPECT_EQ(ThahFindFiles::MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
  }
  // No attributes or sub-folder choice set: by default the finder stays in the one folder, so
  // Otra/g.txt is missing from the result.
  ThahFindFiles finder;
  finder.SetPath(folder.path());
  finder.SetFileMask({"*.txt", "b.*"});
  EXPECT_EQ(SortedCopy(Relative(finder.Execute())),
            (std::vector<std::string>{"B.DAT", "notas.txt"}))
      << "two masks: a name passes with either";
}

TEST_F(FindFilesTest, SortsAndAppendsTheAskedFields) {
  // Gives a.dat its ReadOnly mark in the attribute field.
  ASSERT_EQ(chmod((root + "a.dat").c_str(), 0444), 0);
  ThahFindFiles finder;
  finder.SetPath(folder.path());
  finder.SetFileMask({"*.dat"});
  finder.SetSorted(true);
  finder.SetIncludeFields(ffSize | ffAttribute);
  // Sorting ignores letter case: in plain byte order B.DAT would come before a.dat.
  EXPECT_EQ(Relative(finder.Execute()),
            (std::vector<std::string>{".oculto.dat,5,Hidden Archive", "a.dat,5,ReadOnly Archive",
                                      "B.DAT,5,Archive"}));
  // Replaces the earlier choice of fields instead of adding to it, so size and attributes
  // disappear from the line.
  finder.SetIncludeFields(ffDate | ffTime);
  // Entry 1 is a.dat, as sorting is still on.
  const std::string line = Relative(finder.Execute())[1];
  // 5 + 1 + 8 + 1 + 8 = 23 characters. The ASSERT protects the two indexes below: the comma after
  // the date is at 14, the first colon of the time at 17.
  ASSERT_EQ(line.size(), std::string("a.dat,yyyymmdd,hh:nn:ss").size()) << line;
  EXPECT_EQ(line[14], ',');
  EXPECT_EQ(line[17], ':');
}

}  // namespace quarix
