// Numbers of the statement parser's messages (group kParserGroup). Every
// message about the text of a step begins with its line and column.
#pragma once
#include <cstdint>

namespace host::parser {

inline constexpr uint32_t kParserGroup = 22;

enum parser_message : uint32_t {
  kMsgSyntax = 1,              // (line, col, token, expected)
  kMsgUnknownStatement = 2,    // (line, col, keyword)
  kMsgUnknownOption = 3,       // (line, col, option, statement)
  kMsgOutOfRange = 4,          // (line, col, value, option, rule)
  kMsgUnknownVariable = 5,     // (line, col, name)
  kMsgTextTooLong = 6,         // (line, col, option, max)
  kMsgUnclosedText = 7,        // (line, col)
  kMsgBadCharacter = 8,        // (line, col, code)
  kMsgNameTooLong = 9,         // (line, col, name, max)
  kMsgDataSetUnavailable = 10, // (line, col, name, reason)
  kMsgListTooLong = 11,        // (line, col, limit)
  kMsgBadStep = 12,            // (line, col, value)
  kMsgEffectNotClass = 13,     // (line, col, name, why it is character)
  kMsgNestedNotClass = 14,     // (line, col, name)
  kMsgNoDataSet = 15,          // (line, col, name)
  kMsgBadRange = 16,           // (line, col, first, last, reason)
  kMsgWrongType = 17,          // (line, col, name, expected type)
  kMsgRepeatedStatement = 18,  // (line, col, keyword)
  kMsgErrorCount = 19,         // (count)
  kMsgSourceEcho = 20,         // (text)
  kMsgSyntaxTrace = 21,        // (line, col, kind, token)
  kMsgSemanticTrace = 22,      // (text)
  kMsgNotFirst = 23,           // (line, col, keyword)
  kMsgTooManyRelations = 24,   // (line, col)
  kMsgBadBy = 25,              // (reason)
  kMsgBadLiteral = 26,         // (line, col, literal)
  kMsgBadInterval = 27,        // (line, col, interval)
  kMsgTooLarge = 41,           // (line, col, value, option)
};

}  // namespace host::parser
