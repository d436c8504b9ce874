[LetterScreen]
crop=4,28,36,70
