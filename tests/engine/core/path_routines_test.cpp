/*
 * Checks the text-only handling of paths, extensions and table names, where both slash kinds are
 * accepted and results come back with forward slashes. The expected values fix the edge cases:
 * empty text, repeated delimiters, and dots in folder names.
 */
#include "engine/core/os/path_routines.h"

#include <gtest/gtest.h>

namespace quarix {
namespace {

TEST(PathRoutines, DelimitersAcceptBackslash) {
  EXPECT_EQ(NormalizePathDelimiters("C:\\Datos\\Empresa/x"), "C:/Datos/Empresa/x");
  EXPECT_EQ(IncludeTrailingDelimiter(" /data/dir "), "/data/dir/");
  EXPECT_EQ(IncludeTrailingDelimiter("data\\dir\\"), "data/dir/");
  // Empty text stays empty: a delimiter added here would turn it into the root folder.
  EXPECT_EQ(IncludeTrailingDelimiter(""), "");
  EXPECT_EQ(RemoveTrailingDelimiter("/a/b//"), "/a/b/");
  EXPECT_EQ(RemoveTrailingDelimiters("/a/b/\\"), "/a/b");
  EXPECT_EQ(RemoveLeadingDelimiter("//a"), "/a");
  EXPECT_EQ(RemoveLeadingDelimiters("\\/a"), "a");
  EXPECT_EQ(TrimPathDelimiters("//a/b//"), "a/b");
  EXPECT_EQ(TrimPathDelimiters("///"), "");
  EXPECT_TRUE(HasPathPart("a\\b"));
  EXPECT_TRUE(HasPathPart("a/b"));
  EXPECT_TRUE(HasPathPart("c:x"));
  EXPECT_FALSE(HasPathPart("Diario"));
  EXPECT_TRUE(IsMemoryDatabaseName("\\MEMORY\\"));
  EXPECT_TRUE(IsMemoryDatabaseName("memory"));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
}

TEST(PathRoutines, Extensions) {
  EXPECT_EQ(RemoveFileExt("dir.x/Diario.DAT", ""), "dir.x/Diario");
  // The dot in the folder name does not start an extension.
  EXPECT_EQ(RemoveFileExt("dir.x/Diario", ""), "dir.x/Diario");
  EXPECT_EQ(RemoveFileExt("dir.x\\Diario", ""), "dir.x/Diario");
  // A given extension is removed only if it matches, ignoring case; an empty one removes whatever
  // is there.
  EXPECT_EQ(RemoveFileExt("Diario.DAT", ".dat"), "Diario");
  EXPECT_EQ(RemoveFileExt("Diario.idx", ".dat"), "Diario.idx");
  EXPECT_EQ(ApplyFileExt(" Diario.dat ", ".dat", ".dbk"), "Diario.dbk");
  EXPECT_EQ(ApplyFileExt("Diario", ".dat", ".dat"), "Diario.dat");
  // .v1 is not the extension to replace, so the new one is appended.
  EXPECT_EQ(ApplyFileExt("Diario.v1", ".dat", ".dat"), "Diario.v1.dat");
  EXPECT_EQ(ExtractTableName("C:\\Datos\\Diario.dat", ".dat"), "Diario");
  EXPECT_EQ(ExtractTableName("/datos/Diario.DAT", ""), "Diario");
  EXPECT_EQ(PathDelimiter(), "/");
  EXPECT_EQ(AltPathDelimiter(), "\\");
}

}  // namespace
}  // namespace quarix
