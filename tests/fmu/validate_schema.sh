#!/bin/sh
# validate_schema.sh XSD XML: xmllint schema validation; exit 77 (skipped)
# when the schemas are not there.
xsd=$1
xml=$2
if [ ! -f "$xsd" ]; then
  echo "skipped: no FMI schema at $xsd (the schemas live in ../shared/fmi-schema)"
  exit 77
fi
exec xmllint --noout --schema "$xsd" "$xml"
