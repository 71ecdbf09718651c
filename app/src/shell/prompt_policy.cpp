/*
 * Compares origins only: any requester that differs from the platform origin is refused.
 */
#include "shell/prompt_policy.h"

namespace shell {

bool may_ask_user(const url::Origin& requester, const url::Origin& platform_origin) {
  return requester == platform_origin;
}

}  // namespace shell
