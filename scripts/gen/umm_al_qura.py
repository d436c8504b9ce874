"""Prints the first day of every Hijri month from Muharram 1318 to Dhu al-Hijjah
1500 in the Umm al-Qura calendar, as Julian day number - 2,400,000, one C
initialiser line per year, from scripts/data/umm_al_qura_years.txt."""
import datetime
import sys

FIRST_YEAR, LAST_YEAR = 1318, 1500
JDN_OF_ORDINAL_0 = 1721425  # date.toordinal() + this = Julian day number


def read_years(path):
    years = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            year, start, *lengths = line.split()
            lengths = [int(n) for n in lengths]
            if len(lengths) != 12 or any(n not in (29, 30) for n in lengths):
                sys.exit(f"{path}: year {year}: twelve months of 29 or 30 days expected")
            years.append((int(year), datetime.date.fromisoformat(start), lengths))
    if [y for y, _, _ in years] != list(range(FIRST_YEAR, LAST_YEAR + 1)):
        sys.exit(f"{path}: the years {FIRST_YEAR} to {LAST_YEAR} expected, in order")
    for (year, start, lengths), (_, following, _) in zip(years, years[1:]):
        if start + datetime.timedelta(days=sum(lengths)) != following:
            sys.exit(f"{path}: year {year + 1} does not start where {year} ends")
    return years


def main(path):
    for year, start, lengths in read_years(path):
        day = start.toordinal() + JDN_OF_ORDINAL_0
        starts = []
        for n in lengths:
            starts.append(day - 2400000)
            day += n
        print("   " + "".join(f" {s}," for s in starts) + f"  // {year}")


if __name__ == "__main__":
    main(sys.argv[1])
