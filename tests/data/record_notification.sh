#!/bin/sh
# A report event handler program for tests. Writes the number of its arguments and then each
# argument, every one ended by a NUL byte, to the file $RECORD_NOTIFICATION_FILE; then kills
# itself with signal $RECORD_NOTIFICATION_SIGNAL when that is set, or else exits with status
# $RECORD_NOTIFICATION_STATUS (0 when unset).
printf '%s\0' "$#" "$@" > "$RECORD_NOTIFICATION_FILE"
if [ -n "$RECORD_NOTIFICATION_SIGNAL" ]; then
  kill -s "$RECORD_NOTIFICATION_SIGNAL" $$
fi
exit "${RECORD_NOTIFICATION_STATUS:-0}"
