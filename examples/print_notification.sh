#!/bin/sh
# The example machine's report event handler: prints what the installer tells it. It is called
# with two arguments, the practice code and the message, and succeeds by exiting with 0.
printf 'report event handler: practice %s: %s\n' "$1" "$2"
