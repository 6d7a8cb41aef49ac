X-
X+
X--1
X- 1
X-0.
Z-0.
X1.2.3
X1E3
XX5
