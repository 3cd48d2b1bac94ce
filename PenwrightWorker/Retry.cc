/*
 * Retries an attempt with pauses between tries; a tries value of 0 or less never calls the attempt
 * and gives false.
 */
#include "PenwrightWorker/Retry.h"

#include "PenwrightUtil/Wait.h"

namespace worker {

bool tryRepeatedly(int tries, uint32_t pauseMs, const std::function<bool()>& attempt) {
  for (int done = 1; done <= tries; ++done) {
    if (attempt()) return true;
    // Once the exit flag is set, the pauses return at once, so the remaining tries run back to
    // back.
    if (done < tries) interruptibleWait(pauseMs);
  }
  return false;
}

}  // namespace worker
