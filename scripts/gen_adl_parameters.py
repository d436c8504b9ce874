#!/usr/bin/env python3
"""Writes data/ADLParameter.ini: the data elements of the AAMVA DL/ID Card
Design Standard (the mandatory and optional element tables of its Annex D),
per standard version, with the field type each element fills.

Element line: ID FIELD_TYPE LENGTH_KIND LENGTH CLASSES
  LENGTH_KIND F (exactly LENGTH characters) or V (at most LENGTH);
  CLASSES of A (letters), N (digits), S (special characters).
The element tables did not change between the 2013, 2016 and 2020 editions
for the elements listed here.
"""
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent

# (id, field type code, kind, length, classes, comment)
MANDATORY = [
    ("DCA", 20, "V", 6, "ANS", "jurisdiction-specific vehicle class"),
    ("DCB", 22, "V", 12, "ANS", "jurisdiction-specific restriction codes"),
    ("DCD", 21, "V", 5, "ANS", "jurisdiction-specific endorsement codes"),
    ("DBA", 3, "F", 8, "N", "document expiration date"),
    ("DCS", 8, "V", 40, "ANS", "customer family name"),
    ("DAC", 645, "V", 40, "ANS", "customer first name"),
    ("DAD", 146, "V", 40, "ANS", "customer middle name(s)"),
    ("DBD", 4, "F", 8, "N", "document issue date"),
    ("DBB", 5, "F", 8, "N", "date of birth"),
    ("DBC", 12, "F", 1, "N", "sex"),
    ("DAY", 15, "F", 3, "A", "eye colour"),
    ("DAU", 13, "F", 6, "ANS", "height"),
    ("DAG", 76, "V", 35, "ANS", "address, street 1"),
    ("DAI", 77, "V", 20, "ANS", "address, city"),
    ("DAJ", 78, "F", 2, "A", "address, jurisdiction code"),
    ("DAK", 79, "F", 11, "AN", "address, postal code"),
    ("DAQ", 2, "V", 25, "ANS", "customer ID number"),
    ("DCF", 193, "V", 25, "ANS", "document discriminator"),
    ("DCG", 1, "F", 3, "A", "country identification"),
    ("DDE", 50, "F", 1, "A", "family name truncation"),
    ("DDF", 50, "F", 1, "A", "first name truncation"),
    ("DDG", 50, "F", 1, "A", "middle name truncation"),
]
OPTIONAL = [
    ("DAH", 76, "V", 35, "ANS", "address, street 2"),
    ("DAZ", 16, "V", 12, "A", "hair colour"),
    ("DCI", 6, "V", 33, "A", "place of birth"),
    ("DCJ", 120, "V", 25, "ANS", "audit information"),
    ("DCK", 121, "V", 25, "ANS", "inventory control number"),
    ("DBN", 112, "V", 10, "ANS", "alias family name"),
    ("DBG", 113, "V", 15, "ANS", "alias given name"),
    ("DCU", 52, "V", 5, "ANS", "name suffix"),
    ("DCE", 14, "F", 1, "N", "weight range"),
    ("DCL", 122, "V", 3, "A", "race or ethnicity"),
    ("DCM", 123, "F", 4, "AN", "standard vehicle classification"),
    ("DDA", 271, "F", 1, "A", "compliance type"),
    ("DDB", 270, "F", 8, "N", "card revision date"),
    ("DDD", 268, "F", 1, "N", "limited duration document indicator"),
    ("DAW", 267, "F", 3, "N", "weight (pounds)"),
    ("DAX", 14, "F", 3, "N", "weight (kilograms)"),
    ("DDH", 174, "F", 8, "N", "under 18 until"),
    ("DDI", 266, "F", 8, "N", "under 19 until"),
    ("DDJ", 23, "F", 8, "N", "under 21 until"),
    ("DDK", 18, "F", 1, "N", "organ donor indicator"),
    ("DDL", 377, "F", 1, "N", "veteran indicator"),
]
VERSIONS = ["2013", "2016", "2020"]


def main():
    lines = ["; AAMVA data elements per standard version (written by scripts/gen_adl_parameters.py).",
             "; ID FIELD_TYPE LENGTH_KIND LENGTH CLASSES"]
    for version in VERSIONS:
        lines.append(f"[{version}]")
        for marker, table in (("<required>", MANDATORY), ("<optional>", OPTIONAL)):
            lines.append(marker)
            for element, field, kind, length, classes, comment in table:
                lines.append(f"// {comment}")
                lines.append(f"{element} {field} {kind} {length} {classes}")
    (ROOT / "data" / "ADLParameter.ini").write_text("\n".join(lines) + "\n", encoding="ascii")


if __name__ == "__main__":
    main()
