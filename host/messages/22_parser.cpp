// The statement parser's messages (group 22).
#include "host/core/messages.h"
#include "host/parser/parser_messages.h"

namespace host {
namespace {

using namespace host::parser;

// Most texts open with the line and the column, so those two ints come first; the error count, the
// source echo, the semantic trace and the BY message have no position. A %.*s then takes an int
// length and a pointer, while a form such as %.200s takes only the pointer and cuts the text at
// 200 bytes. Reasons passed for the latter are set into a sentence that supplies its own full
// stop, so they should come without one. The error count takes the plural ending as an argument: 1
// with "" gives "1 error", 3 with "s" gives "3 errors".
const message_def k22Parser[] = {
    {kMsgSyntax, severity::error, "Line %d, column %d: syntax error at %.*s; expected %.200s."},
    {kMsgUnknownStatement, severity::error, "Line %d, column %d: statement %.*s is not valid in this procedure step."},
    {kMsgUnknownOption, severity::error, "Line %d, column %d: option %.*s is not valid in the %.*s statement."},
    {kMsgOutOfRange, severity::error, "Line %d, column %d: the value %.*s of %.*s is not valid: it must be %.100s."},
    {kMsgUnknownVariable, severity::error, "Line %d, column %d: variable %.*s is not found in the input data set."},
    {kMsgTextTooLong, severity::error, "Line %d, column %d: the text of %.*s is longer than %d characters."},
    {kMsgUnclosedText, severity::error, "Line %d, column %d: the quoted text is not closed."},
    {kMsgBadCharacter, severity::error, "Line %d, column %d: the character with code %d is not valid here."},
    {kMsgNameTooLong, severity::error, "Line %d, column %d: the name %.*s is longer than %d characters."},
    {kMsgDataSetUnavailable, severity::error, "Line %d, column %d: the data set %.*s cannot be used: %.200s."},
    {kMsgListTooLong, severity::error, "Line %d, column %d: the list has more than %d values."},
    {kMsgBadStep, severity::error, "Line %d, column %d: the step %.*s of a TO list must be a nonzero number whose sign leads from the first value to the last."},
    {kMsgEffectNotClass, severity::error,
     "Line %d, column %d: variable %.*s is character because %.300s; a character variable in an effect must be "
     "named in the CLASS statement."},
    {kMsgNestedNotClass, severity::error, "Line %d, column %d: variable %.*s is nested within but is not a CLASS variable."},
    {kMsgNoDataSet, severity::error, "Line %d, column %d: variable %.*s cannot be looked up: the step has no input data set."},
    {kMsgBadRange, severity::error, "Line %d, column %d: the variable range %.*s to %.*s is not valid: %.100s."},
    {kMsgWrongType, severity::error, "Line %d, column %d: variable %.*s must be %.20s."},
    {kMsgRepeatedStatement, severity::warning, "Line %d, column %d: this %.*s statement replaces an earlier one."},
    {kMsgErrorCount, severity::error, "The procedure statements have %d error%s; the step is not run."},
    {kMsgSourceEcho, severity::note, "  %.*s"},
    {kMsgSyntaxTrace, severity::note, "SYN: line %d, column %d: %.10s %.*s"},
    {kMsgSemanticTrace, severity::note, "SEM: %.*s"},
    {kMsgNotFirst, severity::error, "Line %d, column %d: the step must begin with the procedure statement, not %.*s."},
    {kMsgTooManyRelations, severity::error, "Line %d, column %d: at most three relations can be given."},
    {kMsgBadBy, severity::error, "The BY variables cannot be used: %.300s."},
    {kMsgBadLiteral, severity::error, "Line %d, column %d: %.*s is not a valid date, time or datetime literal."},
    {kMsgBadInterval, severity::error, "Line %d, column %d: the step %.*s of a TO list needs a date, time or datetime range."},
    {kMsgTooLarge, severity::error, "Line %d, column %d: the value %.*s of %.*s is too large."},
};
// The numbers and the group come from the parser's header, which the code that logs them can
// share. A constant added there also needs an entry in the table above, with arguments in the
// order its text expects.
HOST_MESSAGES(kParserGroup, k22Parser);

}  // namespace
}  // namespace host
