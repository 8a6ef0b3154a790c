/*
 * Pins the message text that belongs to each error number and checks that ServiceError carries the
 * number, its text and a module name together.
 */
#include "services/service_error.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using services::ErrorMessage;
using services::ServiceError;

TEST(ErrorMessageTest, EveryNumberOfTheFailureTable) {
  const std::vector<std::pair<int, std::string>> table = {
      {5, "Illegal function call"},    {7, "Out of memory"},
      {52, "Bad file name or number"}, {53, "File not found"},
      {54, "Bad file mode"},           {55, "File already open"},
      {57, "Device I/O error"},        {61, "Disk full"},
      {62, "Input past end of file"},  {63, "Bad record number"},
      {64, "Bad file name"},           {67, "Too many files"},
      {68, "Device unavailable"},      {70, "Permission denied"},
      {71, "Disk not ready"},          {72, "Disk-media error"},
      {75, "Path/File access error"},  {76, "Path not found"},
  };
  for (const auto& [number, text] : table) {
    EXPECT_EQ(ErrorMessage(number), text) << number;
  }
}

TEST(ErrorMessageTest, ZeroIsEmptyAndOtherNumbersAreUnprintable) {
  EXPECT_EQ(ErrorMessage(0), "");
  // Many of these sit right beside table entries, such as 6 between 5 and 7, or 77 just after 76,
  // so a lookup that is off by one or treats the table as a range would fail.
  for (int number : {-1, 1, 6, 11, 51, 56, 58, 69, 73, 77, 255, 32767}) {
    EXPECT_EQ(ErrorMessage(number), "Unprintable error") << number;
  }
}

TEST(ServiceErrorTest, CarriesNumberMessageAndModule) {
  ServiceError error(53);
  EXPECT_EQ(error.number(), 53);
  EXPECT_STREQ(error.what(), "File not found");
  // The module is MAIN until set_module replaces it; number and text are fixed by the constructor
  // argument.
  EXPECT_EQ(error.module(), "MAIN");
  error.set_module("DMAWAV");
  EXPECT_EQ(error.module(), "DMAWAV");
}

}  // namespace
