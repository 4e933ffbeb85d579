#pragma once
// The command table's own texts in both languages: its answers to a wrong line and the words
// of its help.

#include "shell/text/language.h"

namespace shell {

inline constexpr MessagePair kUnknownCommand = {u"unknown command '%s'", u"nepoznata naredba '%s'"};
inline constexpr MessagePair kUnknownCommandNear = {
    u"unknown command '%s'; did you mean '%s'?", u"nepoznata naredba '%s'; jeste li mislili '%s'?"};
inline constexpr MessagePair kUnknownOption = {u"unknown option '%s'", u"nepoznata opcija '%s'"};
inline constexpr MessagePair kUnknownOptionNear = {
    u"unknown option '%s'; did you mean '%s'?", u"nepoznata opcija '%s'; jeste li mislili '%s'?"};
inline constexpr MessagePair kNeedsValue = {u"%s needs a value (%s)", u"%s traži vrijednost (%s)"};
inline constexpr MessagePair kNeedsAValue = {u"%s needs a value", u"%s traži vrijednost"};
inline constexpr MessagePair kGivenTwice = {u"%s may be given only once",
                                            u"%s smije se zadati samo jednom"};
inline constexpr MessagePair kCommandNeeds = {u"%s needs %s", u"%s traži %s"};
inline constexpr MessagePair kExcludeEachOther = {u"%s and %s exclude each other",
                                                  u"%s i %s isključuju jedna drugu"};
inline constexpr MessagePair kNoArgument = {u"%s takes no argument '%s'",
                                            u"%s ne prima argument '%s'"};
inline constexpr MessagePair kCommandNeeded = {u"a command is needed", u"potrebna je naredba"};
inline constexpr MessagePair kLanguageValue = {u"--language takes en or hr",
                                               u"--language prima en ili hr"};
inline constexpr MessagePair kUnreadableLine = {u"the command line cannot be read",
                                                u"naredbeni redak ne može se pročitati"};
inline constexpr MessagePair kTryHelp = {u"Try '%s --help'.", u"Pokušajte '%s --help'."};

inline constexpr MessagePair kJsonHelp = {u"print one JSON document instead",
                                          u"umjesto redaka ispiši jedan JSON dokument"};
inline constexpr MessagePair kCsvHelp = {u"print CSV instead", u"umjesto redaka ispiši CSV"};
inline constexpr MessagePair kLanguageHelp = {u"the language of every text (default en)",
                                              u"jezik svih tekstova (zadano en)"};
inline constexpr MessagePair kHelpHelp = {u"this help; after a command, the command's",
                                          u"ova pomoć; iza naredbe, pomoć naredbe"};
inline constexpr MessagePair kVersionHelp = {u"the program's version", u"inačica programa"};
inline constexpr MessagePair kHelpCommandHelp = {u"one command's usage, options and an example",
                                                 u"uporaba, opcije i primjer jedne naredbe"};

inline constexpr MessagePair kUsageWord = {u"Usage:", u"Uporaba:"};
inline constexpr MessagePair kCommandsWord = {u"Commands:", u"Naredbe:"};
inline constexpr MessagePair kOptionsWord = {u"Options:", u"Opcije:"};
inline constexpr MessagePair kCommonOptionsWord = {u"Options of every command:",
                                                   u"Opcije svake naredbe:"};
inline constexpr MessagePair kExampleWord = {u"Example:", u"Primjer:"};
inline constexpr MessagePair kCommandWord = {u"COMMAND", u"NAREDBA"};
inline constexpr MessagePair kOptionsPlaceholder = {u"[OPTIONS]", u"[OPCIJE]"};

}  // namespace shell
