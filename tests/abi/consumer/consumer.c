/* Uses the installed headers and library: asks the filter two questions. */
#include <voduv_oduz.h>

int main(void) {
    uint16_t size = 0, offset = 0;
    if (VwGetInfo(&size, 1, 0) != 1 || size != VW_SAVE_SIZE)
        return 1;
    if (VwGetInfo(&offset, 2, 0) != 1 || offset != VW_SO_ROUTINES_OFFSET)
        return 1;
    return 0;
}
