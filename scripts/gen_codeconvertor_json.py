#!/usr/bin/env python3
"""Writes data/CodeConvertor.json, the configuration of the payload parsers:

- "Main": "Standards" lists a field table for every parser name (the name
  texts returned by the parser classes in src/codeconvertor/countries/) and
  "ADL", the table all AAMVA parsers share; "ADLFieldCheck" is off.
- one section per table name; an empty section keeps every field as the
  parser wrote it (an entry "TYPE": "KEEP|REPEAT|MASK" would change that).
- "Airports" and "Airlines": the example codes of IATA Resolution 792 and a
  few common ones, for the boarding-pass parser.
- "CodeLists" and "CodePairs": empty.
- "ParserSettings": what the parsers leave to the installation (hosts of
  verification services); empty by default.

Run after adding a parser class.
"""
import json
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
NAME = re.compile(r'name\(\) const override \{ return "([^"]+)"; \}')

AIRPORTS = {
    "YUL": "Montreal-Trudeau International",
    "FRA": "Frankfurt am Main",
    "LHR": "London Heathrow",
    "CDG": "Paris Charles de Gaulle",
    "JFK": "New York John F. Kennedy International",
    "GVA": "Geneva",
    "AMS": "Amsterdam Schiphol",
}
AIRLINES = {
    "AC": "Air Canada",
    "LH": "Lufthansa",
    "BA": "British Airways",
    "AF": "Air France",
    "KL": "KLM",
}


# Countries: Tanzania to Oman. Hosts of verification addresses that payloads
# begin with: the installation puts the real host here; the ".invalid"
# placeholder matches no real payload.
PARSER_SETTINGS_TANZANIA_TO_OMAN = {
    "MMR_DL2_QR.Host": "licence-check.invalid",
    "BGR_CPC.Host": "conviction-check.invalid",
    "SAU_Visa.Host": "visa-check.invalid",
}


# Countries: Pakistan to Colombia. Hosts of verification addresses and the
# generator marker of Colombian cards: left to the installation (empty).
PARSER_SETTINGS_PAKISTAN_TO_COLOMBIA = {
    "PAK_BDL3.Host": "",
    "BHS_SB.Host": "",
    "BRA_BC.Host": "",
    "COL_PC.GeneratorCompany": "",
}


def parser_names():
    names = []
    headers = sorted((ROOT / "src" / "codeconvertor" / "countries").glob("*.h"))
    headers += sorted((ROOT / "src" / "codeconvertor" / "standards").glob("*.h"))
    for header in headers:
        for name in NAME.findall(header.read_text()):
            if name not in names and "ADL" not in name:
                names.append(name)
    return names


def main():
    names = parser_names() + ["ADL"]
    config = {"Main": {"ADLFieldCheck": "0", "Standards": "|".join(names)}}
    for name in names:
        config[name] = {}
    config["Airports"] = AIRPORTS
    config["Airlines"] = AIRLINES
    config["CodeLists"] = {}
    config["CodePairs"] = {}
    config["ParserSettings"] = {}
    # Chile: the document-status host that the identity card's verification
    # address starts with (its length sets the address prefix).
    config["ParserSettings"]["CHLDocStatusHost"] = "portal.sidiv.registrocivil.cl"
    # Countries: PLF payload to Sint Maarten
    config["ParserSettings"]["ETH_OID.Host"] = ""
    config["ParserSettings"]["ECU_DL.Host"] = ""
    config["ParserSettings"].update(PARSER_SETTINGS_TANZANIA_TO_OMAN)
    # Philippines: the issuers' Ed25519 public keys (32 raw bytes in Base64)
    # of the signed identity card and of the signed identity QR code. The
    # installation supplies them; without a key no signature is checked.
    config["ParserSettings"]["PHL_ID_2020.IssuerKey"] = ""
    config["ParserSettings"]["PHL_DID2.IssuerKey"] = ""
    # EU health certificates: the signer certificates (Base64 DER separated
    # by "|"). The installation supplies them; without one nothing is checked.
    config["ParserSettings"]["EU_DCC.SignerCertificates"] = ""
    # Visible digital seals: the seal signer certificates, in the same form.
    config["ParserSettings"]["ICAO_VDS.SignerCertificates"] = ""
    # ICAO barcodes (datastructure for barcode): the barcode signer
    # certificates, in the same form.
    config["ParserSettings"]["ICAO_IDB.SignerCertificates"] = ""
    config["ParserSettings"].update(PARSER_SETTINGS_PAKISTAN_TO_COLOMBIA)
    (ROOT / "data" / "CodeConvertor.json").write_text(json.dumps(config, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
