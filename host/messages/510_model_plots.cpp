// The procedure's messages of the plots drawn from the MODEL fit (group 510).
#include "host/core/messages.h"

namespace host {
namespace {

const message_def k510ModelPlots[] = {
    {577, severity::error,
     "A template relation plot of %d curve sets draws one percentile of each: give PLOTFIT one percent."},
    {694, severity::error, "A relation plot of the MODEL fit needs a MODEL with at most two variables."},
    {696, severity::error, "The stress variable of the relation plot is not a continuous variable of the MODEL."},
};
HOST_MESSAGES(510, k510ModelPlots);

}  // namespace
}  // namespace host
