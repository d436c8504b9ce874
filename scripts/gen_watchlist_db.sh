#!/bin/sh
# The watch-list database of the module tests, made with the sqlite3 command
# line tool: one table of persons (three "IVANOV", twelve "SMITH", one with
# a birth date of 1980-02-03 and one whose document number is null).
# Run: sh scripts/gen_watchlist_db.sh tests/data/watchlist/persons.db
set -e
out=${1:-tests/data/watchlist/persons.db}
rm -f "$out"
{
  echo "CREATE TABLE persons (surname TEXT, given TEXT, birth TEXT, doc TEXT);"
  for i in 1 2 3; do echo "INSERT INTO persons VALUES ('IVANOV', 'IVAN$i', '1970-01-0$i', 'R$i');"; done
  for i in 01 02 03 04 05 06 07 08 09 10 11 12; do
    echo "INSERT INTO persons VALUES ('SMITH', 'JOHN$i', '1990-05-$i', 'S$i');"
  done
  echo "INSERT INTO persons VALUES ('PETROV', 'PETR', '1980-02-03', NULL);"
  echo "INSERT INTO persons VALUES ('ANNA-MARIA', 'LUISA', '1985-07-07', 'A1');"
  echo "INSERT INTO persons VALUES ('ANNA', 'SOLO', '1986-07-07', 'A2');"
} | sqlite3 "$out"
