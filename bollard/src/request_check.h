/* Arguments of a "test" or "scan" request, checked before the run is made:
 * a value the run cannot mean is refused with what was wrong, instead of
 * being bent to a bound or a default. Values the engine replaces by design
 * (an invalid QOI by 20, an invalid CA by 1) are kept and reported as
 * warnings of the answer.
 */
#ifndef BOLLARD_REQUEST_CHECK_H
#define BOLLARD_REQUEST_CHECK_H

#include <string>
#include <vector>

struct cfgx_context;
struct cfgx_section;

namespace bollard {

struct request_check {
	std::string detail;                 /* the refused argument and why */
	std::vector<std::string> warnings;  /* replaced values */
};

/* false when an argument is refused (out.detail says which and why). */
bool check_test_request(struct cfgx_context *ctx, struct cfgx_section *section, request_check &out);

} // namespace bollard

#endif
