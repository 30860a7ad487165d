#pragma once

#include <string>
#include <string_view>

// A local date and time broken into its fields, so that the time prefix can
// be made for any moment (year 999 included).
struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  static DateTime now();
};

// The time prefix of a log line: "yyyy.mm.dd hh:mm:ss" and a TAB.
std::string LogDateTimeString(const DateTime& LogDateTime);

// Replaces every occurrence of Mit, searching again from the start after
// each replacement, so the result holds no occurrence of Mit at all.
std::string StringCsere(const std::string& ValtoztatandoString, const std::string& Mit,
                        const std::string& Mire);

// Left-pads with whole copies of MilyenKarakterrel up to the given length in
// characters.
std::string BalraKarakterrelFeltolt(const std::string& FeltoltendoString,
                                    const std::string& MilyenKarakterrel,
                                    int HamnyKarakterHosszuraToltse);

// The path with every component as the file system lists it, or the input
// unchanged when a component cannot be found.
std::string GetLongName(const std::string& sShortName);

// The single-component step of GetLongName (converts the last component of
// the path; bError tells whether it could not be found).
std::string GetLongNameOfLastComponent(const std::string& sShortName, bool& bError);

// Removes every leading and trailing character whose code is 32 or less.
std::string Trim(std::string_view text);

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Number of characters (code points) in a UTF-8 text.
std::size_t Utf8Length(std::string_view text);
