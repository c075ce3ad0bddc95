// The simulated camera's test bench: a pulse on its trigger input.
#include "KymlorSim.h"
#include "api/call_frame.h"

int KYMLOR_CALL KymlorSim_FireTrigger(int handle)
{
    return api::callFrame(handle, api::kFail, [](CKymlor& k) { return k.FireSimulatedTrigger(); });
}
