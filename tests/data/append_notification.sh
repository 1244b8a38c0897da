#!/bin/sh
# A report event handler program for tests of whole runs, which notify once per practice.
# Appends its first argument, the practice code, as a line to the file $NOTIFICATION_LOG; then
# exits with status 1 when that code is $NOTIFICATION_FAILING_CODE, and with 0 otherwise. When
# $NOTIFICATION_SLEEP is set, it first sleeps that many seconds after the line is written.
printf '%s\n' "$1" >> "$NOTIFICATION_LOG"
[ -z "$NOTIFICATION_SLEEP" ] || sleep "$NOTIFICATION_SLEEP"
[ "$1" != "$NOTIFICATION_FAILING_CODE" ]
