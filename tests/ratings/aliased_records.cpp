// Sets the integer benchmark's two records up as one, before the runner
// starts: the passes then run on aliased records, and the final state can
// no longer be the known one.

#include "korv_state.h"

namespace {

const bool records_aliased = [] {
    korv::Ptr_Glob = korv::Next_Ptr_Glob = new korv::Comp_Record;
    return true;
}();

}  // namespace
