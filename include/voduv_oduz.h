/*
 * voduv_oduz: a MultiMate document filter with a plain C interface.
 *
 * The host hands the filter a file object (BlockFile) and a table of output
 * routines; the filter turns the document into an ordered series of output
 * calls. See voduv_oduz/filter.h for the calling order.
 */
#ifndef VODUV_ODUZ_H
#define VODUV_ODUZ_H

#include "voduv_oduz/vw_base.h"
#include "voduv_oduz/blockfile.h"
#include "voduv_oduz/charfile.h"
#include "voduv_oduz/output.h"
#include "voduv_oduz/record.h"
#include "voduv_oduz/filter.h"
#include "voduv_oduz/decode.h"

#endif
