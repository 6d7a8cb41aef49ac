X1.
X2.
M08
X3.


X4.
